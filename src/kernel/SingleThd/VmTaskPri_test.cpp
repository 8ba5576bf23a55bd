/*
 * Checks the priority rules from two sides: how a pool's counts, progress and play state turn into
 * an energy level, an age and a run priority, and which priority blobs the parser accepts. The
 * ranking tests set up a fake grid, wrap it in a pool and read the run priority that set_pri
 * leaves in that pool. The blob tests build their input with make_blob, which computes lengths and
 * digest itself, and then alter single bytes.
 */
#include "kernel/SingleThd/VmTaskPri.h"

#include <Poco/MD5Engine.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace task_pri_test {

// One row of the table: the first fields set up the pool, and energy, age and run_pri are the
// expected results. A peers value of -1 means the pool gets no counts, which must rank as energy 6
// and age 2.
struct PriCase {
  const char* name;
  int16_t app; // 1 downloading, 2 playing, 3 finished
  int32_t peers; // -1: no tracker answer
  int32_t seeds;
  int32_t privilege;
  int16_t energy;
  int16_t age;
  int32_t run_pri;
};

TEST(TaskPri, KeysEnergyAndRunPriority) {
  ScopedTempHome home;
  const PriCase cases[] = {
      {"playing, young swarm", 2, 300, 20, 0, 2, 1, 200000 - 3},
      {"playing, no counts", 2, -1, 0, 0, 6, 2, 190000},
      {"finished, 10 peers 2 seeds", 3, 10, 2, 0, 5, 2, 100000 - 10},
      {"finished, no counts", 3, -1, 0, 0, 6, 2, 160000},
      {"downloading, privilege", 1, 10, 2, 2001, 5, 2, 150000 - 2001},
      {"downloading, young", 1, 300, 20, 5, 2, 1, 180000 - 5},
      {"demand exactly 164", 3, 164, 0, 0, 2, 2, 130000},
  };
  // Grid, pool and tables are new for each row, so no count, age or seed ratio carries over from
  // the row before.
  for (const PriCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVpTasksMgmt mgmt;
    FakeGrid grid;
    grid.progress = c.app == 3 ? 1000 : 0;
    grid.play_status = c.app == 2 ? 1 : 0;
    grid.privilege = c.privilege;
    CVmPeersPool pool(grid, &mgmt);
    if (c.peers >= 0) pool.set_rate_hint(c.peers, c.seeds);
    CVmTaskPri pri;
    // The energy call must come before age() is read, because it is what sets the age.
    EXPECT_EQ(c.energy, pri.set_task_energy(pool));
    EXPECT_EQ(c.age, pri.age());
    pri.set_pri(pool);
    EXPECT_EQ(c.run_pri, pool.get_run_priority());
  }
}

TEST(TaskPri, StoppedPoolsKeepTheirKeyAndDivisorZeroCountsAsOne) {
  ScopedTempHome home;
  // The divisor is read at the first set_pri, so the item has to be set before that call. The same
  // counts of 10 peers and 2 seeds cost 10 in the table test and 20 here.
  config_set_int(81, 0);
  CVpTasksMgmt mgmt;
  FakeGrid grid;
  grid.progress = 1000;
  CVmPeersPool pool(grid, &mgmt);
  pool.set_rate_hint(10, 2);
  CVmTaskPri pri;
  pool.set_pool_state(CVmPeersPool::kStateStopped, false);
  pri.set_pri(pool);
  EXPECT_EQ(0, pool.get_run_priority());
  pool.set_pool_state(CVmPeersPool::kStatePaused, false);
  pri.set_pri(pool);
  EXPECT_EQ(100000 - 20, pool.get_run_priority());
}

// Builds a blob: header, energies, keys; the digest covers the body.
std::string make_blob(const std::vector<std::array<uint8_t, 5>>& keys, uint8_t energy_count = 5) {
  std::string body;
  // High byte first, as the blob's fields are big-endian: 500 becomes 0x01 0xF4.
  auto put16 = [&](uint16_t v) {
    body.push_back(static_cast<char>(v >> 8));
    body.push_back(static_cast<char>(v & 0xFF));
  };
  put16(10);
  body.push_back(static_cast<char>(energy_count));
  for (uint16_t v : {7, 17, 50, 170, 500}) put16(v);
  // Counts only the key bytes, without the length field and type: two keys give 10.
  put16(static_cast<uint16_t>(keys.size() * 5));
  body.push_back(6);
  for (const auto& k : keys) body.append(reinterpret_cast<const char*>(k.data()), 5);
  Poco::MD5Engine md5;
  md5.update(body.data(), static_cast<unsigned>(body.size()));
  // A brace list keeps the zero bytes, where a string literal would end at the first one.
  std::string blob = {0, 0, 8, 0, 1};
  blob.push_back(static_cast<char>(body.size() >> 8));
  blob.push_back(static_cast<char>(body.size() & 0xFF));
  for (unsigned char b : md5.digest()) blob.push_back(static_cast<char>(b));
  return blob + body;
}

TEST(PriorityBlob, ParsesKeysAndEnergies) {
  // The priority byte is signed: 0x80 is -128, times 1024 gives -131072. Flags 0x05 set bits 0 and
  // 2. The size is 23 + 13 + 3 + 2 * 5 = 49.
  const std::string blob = make_blob({{{1, 0, 2, 0x80, 0x05}}, {{static_cast<uint8_t>(-1), 3, 0, 0x7F, 0x02}}});
  ASSERT_EQ(49u, blob.size());
  std::vector<CVpPriKey> keys;
  PriEnergies energies{};
  ASSERT_EQ(0, CVpLoadPri::parse(blob, keys, energies));
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ(-131072, keys[0].pri);
  EXPECT_TRUE(keys[0].pause_dld);
  EXPECT_FALSE(keys[0].pause_seed);
  EXPECT_TRUE(keys[0].hold_upload);
  EXPECT_EQ(-1, keys[1].app);
  EXPECT_EQ(127 * 1024, keys[1].pri);
  EXPECT_TRUE(keys[1].pause_seed);
  EXPECT_EQ(7u, energies[0].threshold);
  // The blob carries thresholds only, so the level follows from the position, 6 for the first and
  // 2 for the fifth.
  EXPECT_EQ(6, energies[0].level);
  EXPECT_EQ(500u, energies[4].threshold);
  EXPECT_EQ(2, energies[4].level);

  CVmTaskPri pri;
  EXPECT_EQ(0, pri.load_priority_table(blob));
  EXPECT_EQ(2u, pri.keys().size());
}

TEST(PriorityBlob, RefusesEveryBrokenRule) {
  const std::array<uint8_t, 5> key = {1, 0, 0, 1, 0};
  const std::string good = make_blob({key, key});
  struct Case {
    const char* name;
    std::string blob;
  };
  std::vector<Case> cases;
  cases.push_back({"one key only (44 bytes)", make_blob({key})});
  std::string longer = good;
  // The low length byte goes from 26 to 27, while 26 bytes follow the header.
  longer[6] = static_cast<char>(longer[6] + 1);
  cases.push_back({"body length one too large", longer});
  std::string type = good;
  type[2] = 7;
  cases.push_back({"header type", type});
  std::string version = good;
  version[4] = 2;
  cases.push_back({"version", version});
  std::string digest = good;
  digest[10] ^= 1;
  cases.push_back({"digest", digest});
  cases.push_back({"energy count 4", make_blob({key, key}, 4)});
  std::string key_type = good;
  key_type[23 + 13 + 2] = 5;
  cases.push_back({"key section type", key_type});
  cases.push_back({"truncated key", good.substr(0, good.size() - 1)});
  for (const Case& c : cases) {
    // One entry is put in beforehand, so a parser that cleared or filled the vector before failing
    // would be noticed.
    std::vector<CVpPriKey> keys(1);
    PriEnergies energies{};
    EXPECT_EQ(-1, CVpLoadPri::parse(c.blob, keys, energies)) << c.name;
    EXPECT_EQ(1u, keys.size()) << c.name;
  }
  CVmTaskPri pri;
  EXPECT_EQ(-1, pri.load_priority_table(cases[0].blob));
  EXPECT_EQ(11u, pri.keys().size());
}

} // namespace task_pri_test
