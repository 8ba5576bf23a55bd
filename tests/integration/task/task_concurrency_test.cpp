// The pool thread adds, reads and removes tasks while a storage thread calls
// the entry points piece storage uses and the tracker visitor lists the
// running tasks. Meant for the TSan build; in any build it must not crash.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "foundation/VmUtf.h"

namespace task_concurrency_integration_test {

namespace fs = std::filesystem;
// A task's sz below is 4 * kPiece, so each task has four pieces, the same count as the
// CVpBitField(4) handed to it.
constexpr uint64_t kPiece = 262144;

// Gives each task number its own 40-digit hash text: 3 becomes 39 zeros and a 3. Decimal digits
// are also hex digits, so the text parses as a hash; the buffer's 41st byte is for the terminator.
std::wstring hash_text(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return string_to_wstring(buf);
}

TEST(TaskConcurrency, AddReadRemoveWhileStorageAndTrackerThreadsCallIn) {
  // The process id keeps parallel runs out of each other's folder, and a leftover from an earlier
  // process with the same id is cleared first.
  fs::path root = fs::temp_directory_path() / ("vm_task_conc_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "control");
  // Loading empties the kernel's serv folder: keep it inside the test's root.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", root.c_str(), 1);
  std::string source = (root / "src.bin").string();
  {
    std::ofstream out(source, std::ios::binary);
    for (uint64_t i = 0; i < 4 * kPiece; ++i)
      out.put(static_cast<char>(i * 7));
  }
  auto& container = CVmTaskContainer::instance();
  container.reset_for_tests();
  fake_fs::reset();
  container.load_tasks(string_to_wstring((root / "control").string()) + L"/");
  // The factory holds source by reference, so it is replaced with an empty one before this
  // function returns.
  set_peers_factory([&](ITaskForNet& task) { return std::make_unique<CVmFakeGrid>(task, source, 1); });

  constexpr int kTasks = 4;
  std::atomic<bool> done{false};
  // The main loop may add or remove a task between any two of these calls, so a hash can be
  // unknown at any point. The results are therefore ignored; only surviving the calls counts.
  std::thread storage([&] {
    uint64_t counts[kTasks] = {};
    while (!done) {
      for (int i = 0; i < kTasks; ++i) {
        VM::peer h = peer_from_hex_wide(hash_text(i));
        task_bitfield_has_piece(h, 0, 3);
        task_bitfield_has_range(h, 0, 3, counts[i]);
        task_notify_piece_written(h, 1, 0);
        task_set_download_progress(h, 250);
        task_mark_head_piece(h, 0, true);
        task_get_head_bitfield(h);
        task_copy_head_bitfield(h).set_count();
        task_set_last_error(h, 0);
        task_get_subfile_length(h, 0);
      }
    }
  });
  std::thread tracker([&] {
    while (!done) {
      std::list<ptv::task_info> infos;
      container.collect_tracker_task_infos(infos);
      task_container_list_tasks();
    }
  });

  char buf[1000];
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < kTasks; ++i) {
      std::wstring url = L"vmp://" + hash_text(i) + L"|vt=0|m=M|sz=" + std::to_wstring(4 * kPiece) +
                         L"|torrent=null.vmp|mn=t";
      url_def::CVmTaskParam p;
      parse_task_param(url, p);
      container.create_virtual_task(p, url, string_to_wstring(root.string()) + L"/", 0, 0, 0);
      // The shared pointer keeps the task alive for the whole block.
      if (auto t = container.find_task_shared(p.hash)) {
        t->start(1281);
        t->set_head_bitfield(CVpBitField(4)); // replaced while storage copies it
        t->get_peers()->run();
        task_read_data(p.hash, 0, L"t", 0, sizeof buf, buf);
      }
    }
    // Even rounds pass true and odd rounds false, so 15 of the 30 rounds take each removal path.
    for (int i = 0; i < kTasks; ++i)
      container.remove_task(peer_from_hex_wide(hash_text(i)), round % 2 == 0);
  }
  // Both threads must be joined before the container is reset, since they call into it until they
  // next see the flag, and before the locals they hold by reference go away.
  done = true;
  storage.join();
  tracker.join();
  EXPECT_TRUE(container.list_tasks().empty());
  container.reset_for_tests();
  set_peers_factory({});
  ::setenv("HOME", old_home.c_str(), 1);
  fs::remove_all(root);
}

} // namespace task_concurrency_integration_test
