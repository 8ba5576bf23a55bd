#include "kernel/SingleThd/VmTaskManagement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "kernel/VmKernelFlags.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace task_management_test {

// An unfinished virtual task (running state, progress below 1000) that
// notes, at each start, whether the stored tasks counted as loaded.
class UnfinishedTask : public FakeOwnerTask {
public:
  explicit UnfinishedTask(VM::peer hash) : FakeOwnerTask(hash, 5) {}
  int32_t start(int32_t) override {
    loaded_at_start.push_back(tasks_loaded());
    return 0;
  }
  std::vector<bool> loaded_at_start;
};

// The stored tasks are loaded, the tasks-loaded flag is set, and only then
// are the unfinished tasks started: each once, last.
TEST(TaskManagement, UnfinishedTasksStartOnceAfterTheTasksCountAsLoaded) {
  ScopedTempHome home;
  std::filesystem::create_directories(std::filesystem::path(std::getenv("HOME")) / "Documents");
  CVmTaskContainer::instance().reset_for_tests();
  VM::peer first_hash, second_hash;
  first_hash.data()[19] = 1;
  second_hash.data()[19] = 2;
  auto first = std::make_shared<UnfinishedTask>(first_hash);
  auto second = std::make_shared<UnfinishedTask>(second_hash);
  CVmTaskContainer::instance().insert_task(first_hash, first);
  CVmTaskContainer::instance().insert_task(second_hash, second);
  EXPECT_EQ(start_task_management(), 0);
  stop_task_management();
  EXPECT_EQ(first->loaded_at_start, std::vector<bool>{true});
  EXPECT_EQ(second->loaded_at_start, std::vector<bool>{true});
  CVmTaskContainer::instance().reset_for_tests();
}

} // namespace task_management_test
