#pragma once
// One request stream of the tracker client: a task's announce (kind 0) or
// scrape (kind 1) against one tracker server over one transport. The context
// owns its request state machine and its connector; its current address
// starts at the server's (primary) address and moves with redirects.
//
// Tracker client thread only; nothing here locks.

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/tracker/tracker_common.h"

namespace tracker_common {

class connector_base;
class task_state_machine;

constexpr int kKindAnnounce = 0;
constexpr int kKindScrape = 1;

// Results of send_pending and receive_all.
constexpr uint32_t kSendAll = 0x00010001;
constexpr uint32_t kSendPartial = 0x00010002;
constexpr uint32_t kSendError = 0x00010003;
constexpr uint32_t kRecvOk = 0x00020001;
constexpr uint32_t kRecvError = 0x00020002;

// The most a reply may announce or a receive buffer may hold; a reply above it
// is malformed rather than buffered without end.
constexpr size_t kMaxReplyBytes = size_t{2} << 20;

struct tas_address {
  uint32_t ip = 0; // host order
  uint16_t port = 0;
};

class tas_context_base {
public:
  // REQUIRES: queryer and receiver outlive the context.
  tas_context_base(const std::string& hash, int kind, int transport, tas_address primary,
                   int group_flag, uint16_t group_rank, i_task_queryer* queryer,
                   i_task_receiver* receiver);
  virtual ~tas_context_base();
  tas_context_base(const tas_context_base&) = delete;
  tas_context_base& operator=(const tas_context_base&) = delete;

  // One step of the machine: 1 continue, 2 stopped, 3 reply complete, 4 first failure.
  virtual int step(int64_t now);
  // Moves the current address; a zero ip or port is the tracker's "no such
  // task" and becomes on_error. 0, or -1 for the error.
  virtual int redirect(int entry, uint32_t ip, uint16_t port) = 0;
  // Back to the primary address, announcing at once.
  virtual int announce_now() = 0;
  // The connector's transport, -1 without one.
  virtual int transport() const;
  // Replaces the connector by a fresh one of `transport` for the current address.
  virtual void replace_connector(int transport);
  virtual void deliver_peer_list(const announce_notify_t& notify) = 0;
  virtual void deliver_scrape(const scp_notify_t& notify) = 0;

  // Closes the connector and clears both buffers; `primary` also makes the
  // primary address current.
  void reset(bool primary);
  uint32_t send_pending();
  uint32_t receive_all();
  void mark_connect_start();
  // on_report then on_connect; `failed` carries the last-error word.
  void report_visit(bool failed);
  // Sets the wait state's time-out (seconds).
  void set_wait(int seconds);

  const std::string& hash() const { return m_hash; }
  int kind() const { return m_kind; }
  int peer_list_count() const { return m_peer_lists; }
  void count_peer_list() { ++m_peer_lists; }
  tas_address primary() const { return m_primary; }
  tas_address current() const { return m_current; }
  int group_flag() const { return m_group_flag; }
  uint16_t group_rank() const { return m_group_rank; }
  i_task_queryer& queryer() const { return *m_queryer; }
  connector_base* connector() const { return m_connector.get(); }
  task_state_machine& machine() const { return *m_machine; }
  std::string& send_buffer() { return m_send; }
  std::string& receive_buffer() { return m_receive; }

protected:
  void set_current(tas_address address) { m_current = address; }
  i_task_receiver& receiver() const { return *m_receiver; }

private:
  std::unique_ptr<task_state_machine> m_machine;
  std::unique_ptr<connector_base> m_connector;
  int64_t m_connect_start_ms = 0;
  i_task_queryer* m_queryer;
  i_task_receiver* m_receiver;
  std::string m_hash;
  std::string m_send;
  std::string m_receive;
  tas_address m_primary;
  tas_address m_current;
  int m_kind;
  int m_peer_lists = 0;
  int m_group_flag;
  uint16_t m_group_rank;
};

class tas_context_single final : public tas_context_base {
public:
  using tas_context_base::tas_context_base;

  int redirect(int entry, uint32_t ip, uint16_t port) override;
  int announce_now() override;
  void deliver_peer_list(const announce_notify_t& notify) override;
  void deliver_scrape(const scp_notify_t& notify) override;
};

} // namespace tracker_common
