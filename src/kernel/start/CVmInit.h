#pragma once
// The one-shot start-up resource: run() brings every kernel service up in a
// fixed order (statistics reporters, UI socket server, resolver, transport,
// trackers, web server, NAT, message pump, peers, agent server, reliable UDP,
// stored tasks, piece storage threads) and registers the pool resources.
// Built on the stack of kernel_start(), run once on its thread, never put on
// the pool. Results of the services are ignored: a service that fails to come
// up is simply missing, except the message pump's task side: without it no
// request could be answered, and run() stops there. Besides the services, run() installs what the
// local interfaces take from the layers above them: the player connection factory and the web
// server's task services (CVmWebServerTaskServices).

#include <atomic>
#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmInit : public CVmThreadResource {
public:
  // REQUIRES: the global information and the pool exist and the start
  // record's fields and persisted items are loaded. 0, or -1 when the
  // message pump has no analyses (the steps after it are not run).
  int32_t run() override;

  // Id of the work thread that loads the stored tasks (step 19), or -1
  // before it was started. The stop sequence joins that thread before it
  // deletes the message pump the thread reports to.
  static int32_t load_thread_id() { return s_load_thread_id.load(); }

private:
  static std::atomic<int32_t> s_load_thread_id;
};
