#pragma once
// The NAT detector's tasks. Each is a small machine of the session
// framework run one step per pass of the detector's task manager:
//
//   type 2 keep-alive  key 0   wait 500 ms, encode, send, wait again ...
//   type 3 logout      key 3   finishes at once; ends the detector's passes
//   type 6 DNS         key 1   resets the analyzer and registers the servers
//   type 7 request     target  one detection request, three tries
//   type 8 wait        key 2   30 s after a cycle without result
//
// Owned by the task manager; used on the detector thread only. Every task
// sends through the manager's context (the shared UDP port), never through
// an endpoint of its own.

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "kernel/session/ic2s_task.h"

class CVmNatDetectorTaskManager;

namespace NatDetector {

class CVmNatTask : public ic2s_task {
public:
  static constexpr int kTypeKeepAlive = 2;
  static constexpr int kTypeLogout = 3;
  static constexpr int kTypeDns = 6;
  static constexpr int kTypeRequest = 7;
  static constexpr int kTypeWait = 8;

  static constexpr int kKeyKeepAlive = 0;
  static constexpr int kKeyDns = 1;
  static constexpr int kKeyWait = 2;
  static constexpr int kKeyLogout = 3;

  static constexpr int kBaseTimeoutMs = 3000;
  static constexpr int kKeepAliveWaitMs = 500;
  static constexpr int kCycleWaitMs = 30000;

  CVmNatTask(CVmNatDetectorTaskManager& manager, int key, int type);

  // Entries 1 (a new init state), 2, 3 and 4; entry 1 current.
  int setup() override;
  // -1 once more than 3000 ms have passed since the send stamp.
  int timed_out() override;
  // Through the task manager's context to the shared UDP port.
  int send_raw(const uint8_t* bytes, int length, const sockaddr_in& address) override;

  CVmNatDetectorTaskManager& detector() const { return m_detector; }

private:
  CVmNatDetectorTaskManager& m_detector;
};

class CVmKeepAliveTask : public CVmNatTask {
public:
  CVmKeepAliveTask(CVmNatDetectorTaskManager& manager, int key)
      : CVmNatTask(manager, key, kTypeKeepAlive) {}
  // Starts in a 500 ms wait.
  int setup() override;
  // -1 once more than 500 ms have passed since the encoding.
  int timed_out() override;
};

class CVmLogoutTask : public CVmNatTask {
public:
  CVmLogoutTask(CVmNatDetectorTaskManager& manager, int key) : CVmNatTask(manager, key, kTypeLogout) {}
};

class CVmDNSParseTask : public CVmNatTask {
public:
  CVmDNSParseTask(CVmNatDetectorTaskManager& manager, int key) : CVmNatTask(manager, key, kTypeDns) {}
  // Resets the analyzer, resolves the two server names (blocking) and
  // registers them; 1 (the task fails) when none was registered.
  int prepare() override;
};

class CVmNatDetectorTask : public CVmNatTask {
public:
  static constexpr int kTries = 3;
  static constexpr int kTimeoutStepMs = 300;

  CVmNatDetectorTask(CVmNatDetectorTaskManager& manager, int key)
      : CVmNatTask(manager, key, kTypeRequest) {}
  // Fails after three tries; else each try waits 300 ms longer than the
  // last for its answer (300, 600, 900).
  int prepare() override;
  // -1 once more than the answer time-out has passed since the stamp.
  int timed_out() override;
  // Hands the answer to the analyzer; 5 (try again) when it is malformed.
  int on_reply() override;

  int answer_timeout_ms() const { return m_answer_timeout_ms; }

private:
  int m_answer_timeout_ms = 0;
};

class CVmDetectorWaitTask : public CVmNatTask {
public:
  CVmDetectorWaitTask(CVmNatDetectorTaskManager& manager, int key)
      : CVmNatTask(manager, key, kTypeWait) {}
  // Starts in a 30000 ms wait.
  int setup() override;
};

// Makes the detector's tasks with their codecs (types 3, 6 and 8 get an
// empty one) and sets them up. Any other type gives null.
class CVmNatTaskFactory {
public:
  static CVmNatTaskFactory& instance();
  std::unique_ptr<CVmNatTask> create_task(CVmNatDetectorTaskManager& manager, int type, int key,
                                          const sockaddr_in& destination, uint16_t request_command,
                                          uint16_t answer_command) const;
};

} // namespace NatDetector
