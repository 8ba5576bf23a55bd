/*
 * Ranks a pool's task by comparing three small codes (download or play state, demand level, age)
 * with an ordered rule table. The first matching rule goes to the pool, with a run priority
 * lowered by the seed ratio or a privilege value. The table starts from built-in rows and can be
 * replaced by a parsed binary one. Within set_pri the energy step must come before matching,
 * because it also sets m_age and m_seed_ratio.
 */
#include "kernel/SingleThd/VmTaskPri.h"

#include <Poco/MD5Engine.h>

#include <cstring>

#include "foundation/VmFormat.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

// Covers the checked fields at bytes 2 to 6 and the 16-byte digest at bytes 7 to 22. The digest is
// taken over what follows.
constexpr size_t kHeaderBytes = 23;
// A two-byte length, a count byte and five two-byte thresholds: 2 + 1 + 10 = 13.
constexpr size_t kEnergyBytes = 13;
constexpr size_t kMinBlobBytes = 45;
constexpr size_t kKeyBytes = 5;
constexpr int kTaskPriDumpTaskDispatch = 11;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool digest_matches(const uint8_t* expected, const uint8_t* body, size_t length) {
  Poco::MD5Engine engine;
  engine.update(body, static_cast<unsigned>(length));
  const Poco::DigestEngine::Digest& digest = engine.digest();
  return digest.size() == 16 && std::memcmp(digest.data(), expected, 16) == 0;
}

struct DefaultKey {
  int16_t app, energy, age;
  int32_t pri;
  bool pause_dld, pause_seed, hold_upload;
};

// Order matters because the first match wins and 0 matches any value. {2, 0, 1} has to precede {2,
// 0, 0}, or the wildcard row would hide it. For state 3 the rows list levels 1 to 6 one by one, so
// every combination finds a rule.
constexpr DefaultKey kDefaultKeys[] = {
    {2, 0, 1, 200000, true, true, true},    {2, 0, 0, 190000, true, true, false},
    {1, 0, 1, 180000, false, true, true},   {3, 0, 1, 170000, false, true, true},
    {3, 6, 0, 160000, false, false, false}, {1, 0, 0, 150000, false, false, false},
    {3, 1, 0, 140000, false, false, false}, {3, 2, 0, 130000, false, false, false},
    {3, 3, 0, 120000, false, false, false}, {3, 4, 0, 110000, false, false, false},
    {3, 5, 0, 100000, false, false, false},
};

// Must ascend, since set_task_energy stops at the first threshold above the demand.
constexpr uint32_t kDefaultThresholds[] = {5, 15, 48, 164, 450};

bool matches(int16_t rule, int16_t value) { return rule == 0 || rule == value; }

} // namespace

// Works on local copies and assigns the outputs only at the end, so a failed parse leaves the
// caller's keys and energies as they were.
int32_t CVpLoadPri::parse(std::string_view blob, std::vector<CVpPriKey>& keys, PriEnergies& energies) {
  if (blob.size() < kMinBlobBytes) return -1;
  const auto* b = reinterpret_cast<const uint8_t*>(blob.data());
  // The size test above keeps this unsigned subtraction from wrapping.
  const size_t body_length = blob.size() - kHeaderBytes;
  if (b[2] != 8 || be16(b + 5) != body_length || be16(b + 3) != 1) return -1;
  if (!digest_matches(b + 7, b + kHeaderBytes, body_length)) return -1;

  const uint8_t* energy = b + kHeaderBytes;
  if (body_length < kEnergyBytes || be16(energy) != 10 || energy[2] != 5) return -1;
  PriEnergies parsed_energies{};
  for (size_t i = 0; i < parsed_energies.size(); ++i) {
    parsed_energies[i].threshold = be16(energy + 3 + 2 * i);
    // Levels fall as thresholds rise: entry 0 gets 6 and entry 4 gets 2. Level 1 is left for
    // demand at or above every threshold.
    parsed_energies[i].level = static_cast<int16_t>(6 - i);
  }

  const uint8_t* section = energy + kEnergyBytes;
  const size_t r = body_length - kEnergyBytes;
  // The length test runs first so that section[2] is within the blob. The rest must be whole
  // five-byte keys: r = 13 gives a stated length of 10 and two keys.
  if (r < 8 || section[2] != 6 || be16(section) != r - 3 || (r - 3) % kKeyBytes != 0) return -1;
  std::vector<CVpPriKey> parsed_keys((r - 3) / kKeyBytes);
  for (size_t i = 0; i < parsed_keys.size(); ++i) {
    const uint8_t* k = section + 3 + kKeyBytes * i;
    CVpPriKey& key = parsed_keys[i];
    key.app = static_cast<int8_t>(k[0]);
    key.energy = static_cast<int8_t>(k[1]);
    key.age = static_cast<int8_t>(k[2]);
    // The byte is signed, so priorities run from -131072 to 130048 in steps of 1024.
    key.pri = static_cast<int32_t>(static_cast<int8_t>(k[3])) * 1024;
    // The low three bits are independent: 0x05 sets pause_dld and hold_upload but not pause_seed.
    key.pause_dld = (k[4] & 0x01) != 0;
    key.pause_seed = (k[4] & 0x02) != 0;
    key.hold_upload = (k[4] & 0x04) != 0;
  }
  keys = std::move(parsed_keys);
  energies = parsed_energies;
  return 0;
}

CVmTaskPri::CVmTaskPri() {
  for (const DefaultKey& d : kDefaultKeys) {
    CVpPriKey key;
    key.app = d.app;
    key.energy = d.energy;
    key.age = d.age;
    key.pri = d.pri;
    key.pause_dld = d.pause_dld;
    key.pause_seed = d.pause_seed;
    key.hold_upload = d.hold_upload;
    m_keys.push_back(key);
  }
  for (size_t i = 0; i < m_energys.size(); ++i) {
    m_energys[i].threshold = kDefaultThresholds[i];
    m_energys[i].level = static_cast<int16_t>(6 - i);
  }
}

int16_t app_state(CVmPeersPool& pool) {
  CVmPeerTaskInterface& grid = pool.grid();
  // Progress 1000 means complete and is tested first, so a finished task that is playing still
  // counts as state 3.
  if (grid.get_download_progress() == 1000) return 3;
  return grid.get_play_status() != 0 ? 2 : 1;
}

// Returns the demand level and leaves the age and seed ratio in members. With the default
// thresholds, 300 peers and 50 seeds give demand 250 and ratio 16. As 250 > 164 and 16 < 50, the
// age is 1, and the first threshold above 250 is 450, which gives level 2.
int16_t CVmTaskPri::set_task_energy(CVmPeersPool& pool) {
  int32_t peers = 0;
  int32_t seeds = 0;
  // A failed query counts as no peers and no seeds, whatever it may have written to the two
  // variables.
  if (pool.tracker_rates(peers, seeds) < 0) peers = seeds = 0;
  const int64_t demand = peers >= seeds ? static_cast<int64_t>(peers) - seeds : 0;
  m_seed_ratio = peers != 0 ? static_cast<int32_t>(static_cast<int64_t>(seeds) * 100 / peers) : 0;
  m_age = (demand > static_cast<int64_t>(m_energys[3].threshold) && m_seed_ratio < 50) ? 1 : 2;
  for (const CVpTaskEnergy& entry : m_energys) {
    if (static_cast<int64_t>(entry.threshold) > demand) return entry.level;
  }
  return 1;
}

int32_t CVmTaskPri::set_pri(CVmPeersPool& pool) {
  const int32_t state = pool.get_pool_state();
  // Pools in other states keep the priority they already have.
  if (state != CVmPeersPool::kStateStarted && state != CVmPeersPool::kStatePaused) return 0;
  const int16_t energy = set_task_energy(pool);
  const int16_t app = app_state(pool);
  const CVpPriKey* found = nullptr;
  for (const CVpPriKey& key : m_keys) {
    if (matches(key.app, app) && matches(key.energy, energy) && matches(key.age, m_age)) {
      found = &key;
      break;
    }
  }
  if (found == nullptr) return 0;
  pool.set_task_pri(*found);
  int32_t privilege = 0;
  // Tests the rule's own code, not the task's state, so a wildcard rule does not bring in the
  // privilege. Here the privilege replaces the seed ratio as the deduction.
  if (found->app == 1) {
    privilege = pool.grid().get_privilege();
    m_seed_ratio = 0;
  }
  // Negative means not read yet, so the setting is fetched once per object. A configured 0 is
  // replaced below to avoid dividing by zero.
  if (m_seed_divisor < 0) m_seed_divisor = config_get_int(config_item::kTaskLevelSeedPrePeer);
  const int32_t divisor = m_seed_divisor == 0 ? 1 : m_seed_divisor;
  CVpPriKey* stored = pool.get_task_pri();
  // The ratio is divided first, in whole numbers: pri 190000, ratio 25, divisor 10 and privilege 0
  // give 189998.
  stored->run_pri = static_cast<int32_t>(static_cast<int64_t>(found->pri) - m_seed_ratio / divisor - privilege);
  return 0;
}

// Replaces keys and thresholds together, and only after the whole blob has parsed. On -1 the
// previous table stays in force.
int32_t CVmTaskPri::load_priority_table(std::string_view bytes) {
  std::vector<CVpPriKey> keys;
  PriEnergies energies{};
  if (CVpLoadPri::parse(bytes, keys, energies) < 0) return -1;
  m_keys = std::move(keys);
  m_energys = energies;
  if (dump_enabled(kTaskPriDumpTaskDispatch)) {
    dump_write(
        kTaskPriDumpTaskDispatch,
        VM::format("[taskdispatch]energy_load|low_low%1%|low%2%|low_mid%3%|mid%4%|low_hot%5%|",
                   m_energys[0].threshold, m_energys[1].threshold, m_energys[2].threshold,
                   m_energys[3].threshold, m_energys[4].threshold));
    for (size_t i = 0; i < m_keys.size(); ++i) {
      const CVpPriKey& k = m_keys[i];
      dump_write(
          kTaskPriDumpTaskDispatch,
          VM::format("[taskdispatch]key|num%1%|app%2%|energy%3%|age%4%|pause_dld%5%|pause_seed%6%|"
                     "hold_upload%7%|",
                     i, k.app, k.energy, k.age, k.pause_dld, k.pause_seed, k.hold_upload));
    }
  }
  return 0;
}
