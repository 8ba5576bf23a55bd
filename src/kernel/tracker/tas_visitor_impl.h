#pragma once
// The tracker client: i_task_visitor over one reactor (thread, server table,
// request queue). See i_task_visitor.h for the threads of each call.

#include <memory>

#include "kernel/tracker/i_task_visitor.h"
#include "kernel/tracker/reactor.h"

namespace tracker_common {

class tas_visitor_impl final : public i_task_visitor {
public:
  tas_visitor_impl();
  ~tas_visitor_impl() override;

  int start(i_task_receiver* receiver, i_task_queryer* queryer) override;
  int stop() override;
  int announce(const std::string& host, uint16_t port, const std::string& hash) override;
  int scrape(const std::string& host, uint16_t port, const std::string& hash) override;
  int stop_task(const std::string& hash) override;
  int query(const std::string& hash, tracker_status_record* out, int n) override;
  int set_trackers(const tracker_list_info_t& list) override;

  reactor& the_reactor() { return *m_reactor; }

private:
  std::unique_ptr<reactor> m_reactor;
};

} // namespace tracker_common
