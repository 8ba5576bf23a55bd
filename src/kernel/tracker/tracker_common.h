#pragma once
// Records and callback interfaces shared by the tracker client and its user,
// the task-tracker proxy. The tracker client calls both interfaces only on its
// own reactor thread; an implementation that touches state of another thread
// takes its own lock and never the proxy's visitors lock.
//
// Task hashes travel as 20-byte strings of raw bytes ("hash text").
// Addresses and ports in these records are in host byte order; the packets
// convert them at the wire.

#include <cstdint>
#include <string>
#include <vector>

namespace tracker_common {

constexpr size_t kHashSize = 20;
constexpr uint8_t kClientConstant = 136;

// One task as the queryer describes it; zero-filled before every query.
struct task_info_t {
  uint8_t opaque[28] = {};  // the queryer's own use; the packets never read it
  uint16_t second_figure = 0;
  uint16_t progress = 0;    // per mille; 1000 goes out as 0x8000
  uint8_t unused = 0;
  uint8_t hash[kHashSize] = {};
};

// This kernel as the trackers see it.
struct tracker_client_info_t {
  uint32_t public_ip = 0;
  uint32_t local_ip = 0;
  uint16_t public_port = 0;
  uint16_t local_port = 0;
  uint16_t third_port = 0;
  uint8_t nat_type = 0;
  uint8_t constant = kClientConstant;
  uint32_t kernel_version = 0; // dotted version, first number most significant
  uint8_t peer_id[kHashSize] = {};
  uint16_t nat_info = 0;
};

// One candidate peer from a peer-list reply.
struct peer_info_t {
  uint32_t public_ip = 0;
  uint32_t local_ip = 0;
  uint16_t public_port = 0;
  uint16_t local_port = 0;
  uint16_t third_port = 0;
  uint8_t nat_type = 0;
  uint8_t peer_id[kHashSize] = {};
  uint16_t nat_info = 0;
};

// One entry of a scrape reply: the task and five figures as the tracker gave them.
struct task_state_t {
  uint8_t hash[kHashSize] = {};
  uint32_t figures[5] = {};
};

// A peer list with the tracker's two rate figures. `text` is the media-server
// locator's own field; the tracker client leaves it empty.
struct announce_notify_t {
  uint32_t first_rate = 0;
  uint32_t second_rate = 0;
  std::vector<peer_info_t> peers;
  std::string text;
};

struct scp_notify_t {
  uint32_t count = 0;
  std::vector<task_state_t> states;
};

// What the tracker client asks of its user while building requests.
class i_task_queryer {
public:
  virtual ~i_task_queryer() = default;
  // Writes `hash` into `record` and fills the rest; non-zero when the task is unknown.
  virtual int query_task(const std::string& hash, task_info_t& record) = 0;
  virtual void get_client_info(tracker_client_info_t& record) = 0;
  // Sets `due` when the task wants an announce now rather than after its wait.
  virtual void announce_due(const std::string& hash, bool& due) = 0;
};

// Where results go. Records passed by reference are valid only during the call.
class i_task_receiver {
public:
  virtual ~i_task_receiver() = default;
  virtual void on_peer_list(const std::string& hash, const announce_notify_t& notify, int group_flag,
                            uint16_t group_rank) = 0;
  virtual void on_scrape(const scp_notify_t& notify) = 0;
  virtual void on_error(const std::string& hash, int code, const std::string& text) = 0;
  // Addresses in network byte order.
  virtual void on_redirect(const std::string& hash, uint32_t old_ip, uint32_t new_ip) = 0;
  // One visit of a tracker: `value` is the milliseconds since the connect
  // started for a success, the client's last-error code for a failure.
  virtual void on_report(const std::string& hash, uint32_t ip, uint32_t value, int kind,
                         int transport) = 0;
  virtual void on_connect(const std::string& hash, uint32_t ip, uint32_t value, int kind,
                          int transport) = 0;
};

} // namespace tracker_common
