/*
 * Answers the peer-tracker client's question about running tasks by appending each task's hash and
 * progress to the caller's vector, without clearing it first.
 */
#include "kernel/session/CVmPeerTrackerQueryer.h"

#include "kernel/session/VmTrackerProxyServices.h"

void CVmPeerTrackerQueryer::query_tasks(std::vector<ptv::task_info>& out) {
  if (m_stopped) return;
  std::list<ptv::task_info> tasks;
  tracker_proxy_services().collect_tracker_tasks(tasks);
  for (const auto& task : tasks) {
    ptv::task_info entry;
    entry.hash = task.hash;
    entry.progress = task.progress; // the second field stays 0
    out.push_back(entry);
  }
}
