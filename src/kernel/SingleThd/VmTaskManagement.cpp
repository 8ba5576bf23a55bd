#include "kernel/SingleThd/VmTaskManagement.h"

#include <memory>
#include <mutex>

#include "kernel/CVmThreadPool.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmTasksManage.h"
#include "kernel/VmKernelFlags.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<CVmTasksManage> g_resource; // guarded by g_mutex

} // namespace

int32_t start_task_management() {
  // The grid factory stays installed while the old resource goes: a task
  // started in between must not get an idle grid (it keeps its first grid).
  CVmNetGrid::install();
  std::unique_ptr<CVmTasksManage> previous;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    previous = std::move(g_resource);
  }
  if (previous) CVmThreadPool::instance().remove_resource(previous.get());
  previous.reset();
  auto resource = std::make_unique<CVmTasksManage>();
  // The first run loads the stored tasks and starts them in one step, taken
  // while no resource of the pool runs: no request the UI socket takes can
  // find the tasks counted as loaded but not there, or loaded and not yet
  // started.
  CVmThreadPool::instance().run_between_passes([&resource] {
    set_tasks_loaded();
    resource->run();
    CVmThreadPool::instance().add_resource(resource.get(), CVmThreadPool::kMainListOnly);
  });
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_resource = std::move(resource);
  }
  return 0;
}

void stop_task_management() {
  std::unique_ptr<CVmTasksManage> resource;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    resource = std::move(g_resource);
  }
  if (resource) CVmThreadPool::instance().remove_resource(resource.get());
  CVmNetGrid::uninstall();
}
