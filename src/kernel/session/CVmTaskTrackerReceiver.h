#pragma once
// The part of the task-tracker proxy that takes the tracker client's results
// on the client's thread: peer lists, scrape figures and failures are queued
// (under m_receiver_mutex, one append at a time) for the proxy's step on the
// pool thread; visit reports and redirects are reported and logged at once.

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/session/task_peerinfo_t.h"
#include "kernel/tracker/tracker_common.h"

struct tracker_announce_err_t {
  VM::peer hash;
  int code = 0;
  std::string text;
};

class CVmTaskTrackerReceiver : public tracker_common::i_task_receiver {
public:
  void on_error(const std::string& hash, int code, const std::string& text) override;
  void on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify,
                    int group_flag, uint16_t group_rank) override;
  void on_scrape(const tracker_common::scp_notify_t& notify) override;
  void on_report(const std::string& hash, uint32_t ip, uint32_t value, int kind, int transport) override;
  void on_connect(const std::string& hash, uint32_t ip, uint32_t value, int kind, int transport) override;
  void on_redirect(const std::string& hash, uint32_t old_ip, uint32_t new_ip) override;

protected:
  struct queues {
    std::list<std::unique_ptr<task_peerinfo_t>> peer_lists;
    std::list<std::unique_ptr<tracker_common::task_state_t>> scrapes;
    std::list<std::unique_ptr<tracker_announce_err_t>> errors;
  };
  // Moves every queued result out, leaving the queues empty.
  queues take_results();

private:
  std::recursive_mutex m_receiver_mutex;
  queues m_queues; // guarded by m_receiver_mutex
};
