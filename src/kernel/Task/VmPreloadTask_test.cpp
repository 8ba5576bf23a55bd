/*
 * Drives the preload functions against the real container and factory, with a recording grid in
 * place of the network. Episodes are plain numbers turned into hashes and task URLs, and progress
 * and play states are set by hand, so no test waits for a download. The preload record and the
 * container are shared by the whole process, so the fixture clears both before and after each
 * test.
 */
#include "kernel/Task/VmPreloadTask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "foundation/VmUtf.h"

namespace preload_task_test {

namespace fs = std::filesystem;

// Pads the number to 40 decimal digits, which are also valid hex: 7 becomes 39 zeros and a 7. The
// buffer has one more place for the terminator.
std::string hex_of(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return buf;
}

// The extra text goes at the very end, which lets a test lengthen an otherwise valid URL.
std::wstring url_of(int n, const std::string& extra = "") {
  return string_to_wstring("vmp://" + hex_of(n) + "|auto=4|vt=0|c=|m=M|ts=1000000|sz=1000000|td=0|crt=0|"
                           "torrent=null.vmp|mn=ep" + std::to_string(n) + extra);
}

// Gives each test an empty folder, an empty container and no preload.
class Preload : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    m_root = fs::temp_directory_path() / ("vm_preload_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "control");
    fake_fs::reset();
    // Installed before any task is made, so that no task asks for another kind of grid.
    set_peers_factory([](ITaskForNet&) { return std::make_unique<RecordingGrid>(); });
    container().reset_for_tests();
    container().load_tasks(string_to_wstring((m_root / "control").string()) + L"/");
    // An empty hash always deletes, which also resets the status and seed an earlier test may have
    // left.
    preload_task_delete(info(), "");
  }
  void TearDown() override {
    // The preload goes first, while the container, the grid factory and the folder it may use are
    // still there.
    preload_task_delete(info(), "");
    container().reset_for_tests();
    // An empty factory brings back the idle grid for whatever runs next.
    set_peers_factory({});
    fs::remove_all(m_root);
  }
  static CVmTaskContainer& container() { return CVmTaskContainer::instance(); }
  static preload_task_info* info() { return preload_task_info_instance(); }
  std::wstring save() const { return string_to_wstring(m_root.string()); }

  // A playing episode (father id set) at `progress` per mille.
  std::shared_ptr<CVmVirtualTask> playing(int n, uint32_t progress) {
    // Goes to the factory directly instead of through the container's own create_virtual_task.
    url_def::CVmTaskParam parsed;
    url_def::CVmVirtualTaskParam param;
    parse_task_param(url_of(n), parsed);
    to_virtual_task_param(parsed, param);
    auto task = CVmTaskFactory::instance().create_virtual_task(param, url_of(n), save(), 0, 0, 0, false);
    // The remaining 18 bytes are zero; two non-zero ones are enough to pass the is_zero test in
    // preload_judge_condition.
    uint8_t father[20] = {'0', 'F'};
    task->set_pairid(param.hash, VM::peer(father, 20));
    task->get_statistic_info()->set_progress(progress);
    task->set_play_state(280);
    return task;
  }

  // A series description listing episodes 1 to 4 (hash ids in lower case,
  // the fourth episode's URL percent-encoded).
  std::wstring description() {
    std::string path = (m_root / "series.json").string();
    // Flattened, the entries become ".ret.tors[0]" to ".ret.tors[3]", so episode n sits at index n
    // - 1.
    std::ofstream out(path);
    out << "{\"ret\":{\"mid\":\"S\",\"tors\":[";
    for (int i = 1; i <= 4; ++i) {
      std::string hash = hex_of(i);
      for (auto& c : hash)
        c = static_cast<char>(std::tolower(c));
      std::string vmp = wstring_to_string(url_of(i));
      if (i == 4)
        vmp = "vmp://" + hex_of(4) + "%7Cauto=4%7Cvt=0%7Cc=%7Cm=M%7Cts=1000000%7Csz=1000000%7Ctd=0%7Ccrt=0%7C"
              "torrent=null.vmp%7Cmn=ep4";
      out << (i > 1 ? "," : "") << "{\"hashid\":\"" << hash << "\",\"vmp\":\"" << vmp << "\"}";
    }
    out << "]}}";
    return string_to_wstring(path);
  }

  fs::path m_root;
};

// Runs one request per creation code. The rows share the record, so their order matters: the
// successful request has to come before the one that expects 7.
TEST_F(Preload, ApplicationRequestCodes) {
  // Makes episode 9 a container task, which the row expecting 5 relies on.
  ASSERT_EQ(container().create_virtual_task([] {
              url_def::CVmTaskParam p;
              parse_task_param(url_of(9), p);
              return p;
            }(),
                                            url_of(9), save(), 0, 0, 0),
            0);
  struct Case {
    std::wstring url;
    std::wstring save;
    uint64_t memory;
    int32_t code;
  } cases[] = {
      {L"", L"/s", 100, 1},
      {url_of(1), L"", 100, 1},
      {url_of(1), L"/s", 0, 1},
      {url_of(1, "|mn=" + std::string(1100, 'x')), L"/s", 100, 3},
      {L"vmp://" + string_to_wstring(hex_of(1)) + L"|mn=a", L"/s", 100, 4}, // no "sz"
      {url_of(9), L"/s", 100, 5},                                        // already a task
      {url_of(2), save(), 31457280, 0},
      {url_of(3), save(), 31457280, 7},                                  // one exists
  };
  // The expected code is printed on failure to tell which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(preload_task_create_for(info(), c.url, c.save, hex_of(1), 0, c.memory), c.code) << c.code;
  ASSERT_TRUE(info()->task);
  EXPECT_EQ(info()->task->get_task_type(), 6);
  EXPECT_EQ(info()->status, 1); // from the code-5 request
  EXPECT_NE(preload_task_find(info(), info()->task->get_hash()), nullptr);
  // Held outside the map, yet found by its hash like any task.
  EXPECT_EQ(container().find_task(info()->task->get_hash()), info()->task.get());
  // Only episode 9 is listed, although the lookup above also finds the preload.
  EXPECT_EQ(container().list_tasks().size(), 1u);
}

TEST_F(Preload, NextEpisodeComesFromTheDescriptionWhateverTheLetterCase) {
  std::wstring json = description();
  // Episode 3 is at index 2, so the URL comes from index 3, the percent-encoded entry, and must
  // match the plain form.
  EXPECT_EQ(preload_next_episode_url(info(), json, hex_of(3)), url_of(4)); // decoded
  EXPECT_EQ(preload_next_episode_url(info(), json, hex_of(1)), url_of(2));
  // Index 3 leads to index 4, which does not exist.
  EXPECT_EQ(preload_next_episode_url(info(), json, hex_of(4)), L"");  // the last episode
  EXPECT_EQ(preload_next_episode_url(info(), json, hex_of(7)), L"");  // not listed
  EXPECT_EQ(preload_next_episode_url(info(), L"/nope.json", hex_of(1)), L"");

  // Neither refused request fills the slot, so the valid one after them can still succeed.
  EXPECT_EQ(preload_task_create_next(info(), hex_of(4), json, save()), 2);
  EXPECT_EQ(preload_task_create_next(info(), "", json, save()), 1);
  ASSERT_EQ(preload_task_create_next(info(), hex_of(3), json, save()), 0);
  ASSERT_TRUE(info()->task);
  EXPECT_EQ(info()->task->get_hash().to_hex(), hex_of(4));
  EXPECT_EQ(info()->task->get_state(), 1281); // an automatic preload runs at once
  // The slot is checked before anything else, so a listed next episode makes no difference.
  EXPECT_EQ(preload_task_create_next(info(), hex_of(2), json, save()), 7);
}

TEST_F(Preload, JudgeNeedsAFinishedPlayingEpisodeAndNoOtherDownload) {
  // No preload is held here, so the stored previous hash is empty and cannot match the playing
  // episode.
  auto done = playing(1, 1000);
  EXPECT_TRUE(preload_judge_condition(info(), *done));
  auto almost = playing(2, 999);
  EXPECT_FALSE(preload_judge_condition(info(), *almost));
  done->set_play_state(282); // stopped: play state 3
  EXPECT_FALSE(preload_judge_condition(info(), *done));
  done->set_play_state(281); // paused still counts
  EXPECT_TRUE(preload_judge_condition(info(), *done));
  // With everything else satisfied, the status alone must be enough to refuse.
  info()->status = 1;
  EXPECT_FALSE(preload_judge_condition(info(), *done));
  info()->status = 0;

  // Another task downloading blocks the preload.
  url_def::CVmTaskParam p;
  parse_task_param(url_of(8), p);
  ASSERT_EQ(container().create_virtual_task(p, url_of(8), save(), 0, 0, 0), 0);
  // Started but unfinished, this task is counted as active. The first episode still meets every
  // other condition, so the refusal comes from this count.
  container().find_task(p.hash)->start(1281);
  EXPECT_FALSE(preload_judge_condition(info(), *done));
}

TEST_F(Preload, AutomaticPreloadStopsAboveFiftyPerMille) {
  std::wstring json = description();
  ASSERT_EQ(preload_task_create_next(info(), hex_of(1), json, save()), 0);
  auto current = playing(1, 1000);
  // Tests both sides of the limit: 50 is not above it and runs on, 51 stops. The running case goes
  // first because it needs the task as creation left it.
  struct Case {
    uint32_t progress;
    int32_t state;
  } cases[] = {{50, 1281}, {51, 1282}};
  for (const auto& c : cases) {
    info()->task->get_statistic_info()->set_progress(c.progress);
    preload_regulate(info(), *current);
    EXPECT_EQ(info()->task->get_state(), c.state) << c.progress;
  }
}

// Episode 1 is the owner and episode 2 the preload, so deletion naming either must leave the slot
// filled, while episode 5 empties it.
TEST_F(Preload, DeleteSparesTheOwnerAndThePreloadItselfAndHitIgnoresLetterCase) {
  std::wstring json = description();
  ASSERT_EQ(preload_task_create_next(info(), hex_of(1), json, save()), 0);
  std::string lower = hex_of(2);
  preload_task_delete(info(), hex_of(1)); // the owner started
  preload_task_delete(info(), lower);     // the preload itself started
  ASSERT_TRUE(info()->task);
  std::wstring upper_url = url_of(2);
  EXPECT_TRUE(preload_task_check_hitted(info(), upper_url));
  EXPECT_FALSE(preload_task_check_hitted(info(), url_of(3)));
  // A text that is no task URL counts as a miss and must not throw.
  EXPECT_FALSE(preload_task_check_hitted(info(), L"garbage"));
  preload_task_delete(info(), hex_of(5)); // any other task
  EXPECT_FALSE(info()->task);
  EXPECT_FALSE(preload_task_check_hitted(info(), upper_url));
}

// Converts with store type 0, the persistent branch.
TEST_F(Preload, ConversionHandsAnOrdinaryTaskOver) {
  std::wstring json = description();
  ASSERT_EQ(preload_task_create_next(info(), hex_of(1), json, save()), 0);
  auto task = preload_task_convert(info(), 0, 0);
  ASSERT_TRUE(task);
  // Type 5 shows the task has left preload mode, in which its type is 6.
  EXPECT_EQ(task->get_task_type(), 5);
  EXPECT_FALSE(info()->task);
  EXPECT_TRUE(info()->previous_hash.empty());
  // The first conversion emptied the slot, so a second has nothing to hand over.
  EXPECT_EQ(preload_task_convert(info(), 0, 0), nullptr);
}

} // namespace preload_task_test
