#pragma once
// Connects the tasks to the media-server locator: records each task's add
// and removal with a time stamp, passes them on (at most 3 adds a second,
// removals at once; a task's add and removal in the order of their time
// stamps, the add first on a tie) and carries the locator's peer lists to
// the tasks' peers pools on the pool thread.
//
// Threads: attach, detach, add_task, remove_task and step run under the
// tracker visitors proxy's lock, which guards the request maps and the
// window. The broker part runs on the locator's thread.

#include <cstdint>
#include <map>
#include <string>

#include "foundation/VmTimer.h"
#include "kernel/session/CVmTunerVisitorBroker.h"
#include "kernel/session/CVmTunerVisitorStub.h"

struct tuner_task_info_t {
  int32_t stamp = 0;
  int32_t value = 0;
};

class CVmTunerVistorProxy : public CVmTunerVisitorBroker, public CVmTunerVisitorStub {
public:
  static constexpr int32_t kAddsPerWindow = 3;
  static constexpr double kWindowSeconds = 1.0;

  ~CVmTunerVistorProxy() override = default;

  // Takes the locator and starts it with this broker; its answer, or -1 without one.
  int attach();
  int detach();
  int add_task(const std::string& hash, int32_t value);
  int remove_task(const std::string& hash);
  int step();

  size_t add_requests() const { return m_add_requests.size(); }
  size_t removal_requests() const { return m_removal_requests.size(); }

private:
  void dispatch();
  void handle_peer_lists();

  std::map<std::string, tuner_task_info_t> m_add_requests;
  std::map<std::string, int32_t> m_removal_requests;
  VM::timer m_window_timer;
  int32_t m_adds_in_window = 0;
};
