/*
 * Fills the default call table with lambdas that capture nothing, so the table can be copied
 * freely. Each one passes its argument on to a flat entry point and hands back that function's
 * result unchanged.
 */
#include "kernel/SingleThd/VmPoolTrackers.h"

#include "kernel/session/CVmTrackerVisitorsProxy.h"

pool_tracker_calls pool_tracker_calls::sessions() {
  pool_tracker_calls calls;
  // Without the leading ::, the name inside this static member function would find the struct's
  // own field, not the global function.
  calls.task_tracker_announce = [](const std::string& hash) {
    return ::task_tracker_announce(hash);
  };
  calls.task_tracker_scrape = [](const std::string& hash) { return ::task_tracker_scrape(hash); };
  calls.task_tracker_stop = [](const std::string& hash) { return ::task_tracker_stop(hash); };
  calls.tuner_add_task = [](const std::string& hash, int32_t value) {
    return ::tuner_add_task(hash, value);
  };
  calls.tuner_remove_task = [](const std::string& hash) { return ::tuner_remove_task(hash); };
  calls.peer_tracker_report_task = [](const ptv::task_info& task) {
    return ::peer_tracker_report_task(task);
  };
  calls.peer_tracker_remove_task = [](const VM::peer& hash) {
    return ::peer_tracker_remove_task(hash);
  };
  return calls;
}
