#pragma once
// The tracker-side services a peers pool keeps informed of its task: the
// task trackers, the media-server locator and the peer tracker. By default
// they are the flat entry points of the server-session proxies; tests give a
// pool recording functions instead. Info hashes travel as 20 raw bytes to
// the task trackers and the locator, as a VM::peer to the peer tracker.
//
// Threads: called from the kernel thread-pool thread (the pool's own).

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/session/ptv_visitor.h"

struct pool_tracker_calls {
  std::function<int(const std::string& hash)> task_tracker_announce;
  std::function<int(const std::string& hash)> task_tracker_scrape;
  std::function<int(const std::string& hash)> task_tracker_stop;
  // value 1 for a live task, 0 for any other.
  std::function<int(const std::string& hash, int32_t value)> tuner_add_task;
  std::function<int(const std::string& hash)> tuner_remove_task;
  std::function<int(const ptv::task_info& task)> peer_tracker_report_task;
  std::function<int(const VM::peer& hash)> peer_tracker_remove_task;

  // The server-session proxies' entry points.
  static pool_tracker_calls sessions();
};
