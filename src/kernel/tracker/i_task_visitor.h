#pragma once
// The tracker client as its one user, the task-tracker proxy, sees it. The
// proxy supplies the receiver (results) and the queryer (task and client
// records); both are called only on the tracker client's own thread.
//
// Every operation may be called from the proxy's thread. announce, scrape and
// stop_task only queue; set_trackers only records addresses; the next pass of
// the client's thread applies them. All return 0 unless stated.

#include <cstdint>
#include <string>

#include "kernel/tracker/tas_maps.h"
#include "kernel/tracker/tracker_common.h"
#include "kernel/tracker/tracker_list_info_t.h"

namespace tracker_common {

class i_task_visitor {
public:
  // The process-wide client, made on first use (without a running thread).
  static i_task_visitor* instance();
  // Stops and deletes it.
  static void destroy_instance();

  virtual ~i_task_visitor() = default;
  // REQUIRES: receiver and queryer outlive the client's thread.
  virtual int start(i_task_receiver* receiver, i_task_queryer* queryer) = 0;
  // Drops every server and context, then joins the thread.
  virtual int stop() = 0;
  // Host and port are not used: every known tracker is asked.
  virtual int announce(const std::string& host, uint16_t port, const std::string& hash) = 0;
  virtual int scrape(const std::string& host, uint16_t port, const std::string& hash) = 0;
  // Drops the task's announces on every server; nothing is sent.
  virtual int stop_task(const std::string& hash) = 0;
  // One record per server announcing the task, at most n; the count.
  virtual int query(const std::string& hash, tracker_status_record* out, int n) = 0;
  virtual int set_trackers(const tracker_list_info_t& list) = 0;
};

} // namespace tracker_common
