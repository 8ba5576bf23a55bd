#pragma once
// The part of the task-tracker proxy that holds the tracker client. Every
// call into the client goes through here under m_stub_mutex; without a client
// each call answers -1. query() comes from the UI connection's thread.

#include <mutex>
#include <string>

#include "kernel/tracker/i_task_visitor.h"

class CVmTaskTrackerStub {
public:
  virtual ~CVmTaskTrackerStub() = default;

  int announce(const std::string& hash);
  int scrape(const std::string& hash);
  int stop(const std::string& hash);
  // Up to max_count 14-byte status records of the task's trackers; the count,
  // or -1 without a client.
  int query(const std::string& hash, tracker_common::tracker_status_record* out, int max_count);

protected:
  std::recursive_mutex m_stub_mutex;
  tracker_common::i_task_visitor* m_client = nullptr; // guarded by m_stub_mutex; not owned
};
