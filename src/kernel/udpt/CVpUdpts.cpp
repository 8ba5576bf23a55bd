/*
 * Runs the reliable-UDP transport as a series of passes on one thread. A pass delivers the socket
 * layer's queues, takes the packets queued by the port's thread, hands each to its connection by
 * address and port, ticks the connections, then does the timed rate work, the deferred closes, the
 * batched sends and the reports. Connections are owned by m_list and indexed by raw pointer in
 * m_by_key, so both change together under m_map_mutex. Results for upper layers go back through
 * the socket layer's queue, not by direct calls from a connection.
 */
#include "kernel/udpt/CVpUdpts.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/common/VmNet.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "kernel/udpt/VmUdptSettings.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "kernel/udpt/VpUdptRcv.h"

namespace {

// In milliseconds, for local_timer and now_ms(); the report period below is in seconds, as it is
// compared with elapsed().
constexpr int64_t kFiveSeconds = 5000;
constexpr double kReportSeconds = 180.0;

std::mutex s_instance_mutex;
std::unique_ptr<CVpUdpts> s_instance; // guarded by s_instance_mutex

} // namespace

// m_last_change starts at the floor, not at 0, because apply_upload_adjustment() divides by it.
CVpUdpts::CVpUdpts(packet_sender sender, std::optional<uint16_t> first_socket_id)
    : m_sender(std::move(sender)), m_last_dump(now_ms()), m_floor(udpt::upload_floor()),
      m_total_limit(m_floor), m_last_change(m_floor) {
  m_socket = std::make_unique<CVpUdptSocket>(*this, first_socket_id);
}

// The thread is joined first, so no pass can touch the containers while they are emptied. The
// index goes before the list that owns what it points to, and the socket layer outlives the
// connections.
CVpUdpts::~CVpUdpts() {
  stop();
  {
    std::lock_guard lock(m_map_mutex);
    m_by_key.clear();
    m_list.clear();
  }
  m_pending_close.clear();
  {
    std::lock_guard lock(m_received_mutex);
    udpt_dump("received_pkt_.size=%1%|", received_pkt_.size());
    received_pkt_.clear();
  }
  m_socket.reset();
}

CVpUdpts* CVpUdpts::instance() {
  std::lock_guard lock(s_instance_mutex);
  if (!s_instance) s_instance = std::make_unique<CVpUdpts>();
  return s_instance.get();
}

// The set is moved out under the lock but deleted after it is released: the deletion waits for the
// thread's pass, and callers of instance() need not wait with it. They get a new set meanwhile.
int CVpUdpts::destroy() {
  std::unique_ptr<CVpUdpts> gone;
  {
    std::lock_guard lock(s_instance_mutex);
    gone = std::move(s_instance);
  }
  gone.reset();
  udpt_dump("CVpUdpts::destroy|");
  return 0;
}

// Lock order here is the instance mutex, then m_received_mutex. Packets queued before start() stay
// in the set until its first pass.
int CVpUdpts::queue_for_instance(std::vector<std::unique_ptr<CVpPacket>>& packets) {
  // Under the instance lock, so that destroy() cannot delete the set while
  // the packets go in.
  std::lock_guard lock(s_instance_mutex);
  if (!s_instance) s_instance = std::make_unique<CVpUdpts>();
  return s_instance->push_packets(packets);
}

// Must not be called while the thread runs: assigning to a joinable std::thread terminates the
// process.
int CVpUdpts::start() {
  m_global_bucket.set_rate(static_cast<uint64_t>(m_total_limit));
  m_stop = false;
  m_thread = std::thread([this] { thread_main(); });
  return 1;
}

// May be called again, as the destructor does after an explicit stop: the joinable check makes the
// second call harmless.
void CVpUdpts::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void CVpUdpts::thread_main() {
  while (!m_stop) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      run_pass();
    } catch (const std::exception& e) {
      udpt_dump("udpt pass failed|%1%|", e.what());
    } catch (...) {
      udpt_dump("udpt pass failed|");
    }
    sleep_ms(pause_ms(), &m_stop);
  }
}

int64_t CVpUdpts::pause_ms() const {
  return m_idle && m_idle->elapsed_ms() > kIdleAfterMs ? kIdlePauseMs : udpt::busy_pause_ms();
}

int CVpUdpts::run_pass() {
  // The timers are made on the first pass, not in the constructor, so their periods count from
  // when the transport begins to run.
  if (!m_idle) {
    m_idle.emplace();
    m_report.emplace();
    m_sample_timer.emplace(kFiveSeconds);
    m_adjust_timer.emplace(kFiveSeconds);
    m_share_timer.emplace(kFiveSeconds);
  }
  const int work = handle_packets();
  if (work != 0) {
    m_idle->restart();
    m_trimmed = false;
  } else if (!m_trimmed && m_idle->elapsed_ms() > kIdleAfterMs) {
    // What a burst left in the store of sub-piece buffers beyond the
    // steady amount is freed once the transport has been idle a while.
    CVpSubpieceBuffers::trim();
    m_trimmed = true;
  }
  timer_tasks();
  // Closes wait until the loop over m_list is over, so a connection can ask for its own close from
  // its tick without being deleted under it.
  close_pending();
  flush_sends();
  report_perf();
  return work;
}

int CVpUdpts::push_packet(std::unique_ptr<CVpPacket> packet) {
  if (!packet) return 0;
  std::lock_guard lock(m_received_mutex);
  received_pkt_.push_back(std::move(packet));
  return 0;
}

int CVpUdpts::push_packets(std::vector<std::unique_ptr<CVpPacket>>& packets) {
  {
    std::lock_guard lock(m_received_mutex);
    for (auto& packet : packets) {
      if (packet) received_pkt_.push_back(std::move(packet));
    }
  }
  packets.clear();
  return 0;
}

// With a sender installed the packet goes out at once and its result is returned. On the
// observer's path 0 means framed and queued: the bytes are already copied into a record, and a
// failure in the later flush is not reported to the connection.
int CVpUdpts::send_packet(const CVpPacket& packet) {
  if (m_sender) return m_sender(packet);
  CVmUpdtObserver* observer = CVmUpdtObserver::instance();
  if (observer->subject() == nullptr) return -1;
  // The datagram leaves at the end of the pass, but whether the port takes
  // it is known now: without a UDP handler the send fails, as the bus's does.
  if (CVmUdpHandlerFactory::instance()->current_handler() == nullptr) return -1;
  std::unique_ptr<CVmUdpData> record = observer->frame(packet);
  if (!record) return -1;
  m_outgoing.push_back(std::move(record));
  if (m_outgoing.size() >= kSendBatch) flush_sends();
  return 0;
}

void CVpUdpts::flush_sends() {
  if (m_outgoing.empty()) return;
  CVmUpdtObserver::instance()->send_batch(m_outgoing);
  m_outgoing.clear();
}

int CVpUdpts::handle_packets() {
  int n = m_socket->run();
  // Must be empty before the swap, or its contents would return to received_pkt_. After a pass
  // that ended in an exception it still holds null entries for the packets already handed on, and
  // on_packet() dereferences what it is given.
  m_taken.clear();
  {
    std::lock_guard lock(m_received_mutex);
    m_taken.swap(received_pkt_);
  }
  n += static_cast<int>(m_taken.size());
  // The packets and their payloads were written on the port's thread, so
  // their memory sits in another core's cache: the first read of each
  // (its command, then a minipiece's header) waited for it. The lines of
  // the packets a little ahead are asked for while this one is handled.
  const size_t count = m_taken.size();
  for (size_t i = 0; i < count; ++i) {
    // The object is fetched two ahead and the payload one ahead, since the payload's address is
    // read from the object. At i = 5 that is packet 7 and the payload of packet 6, whose object
    // was asked for at i = 4.
    if (i + 2 < count) __builtin_prefetch(m_taken[i + 2].get());
    if (i + 1 < count) {
      if (const uint8_t* payload = m_taken[i + 1]->payload()) __builtin_prefetch(payload);
    }
    on_packet(std::move(m_taken[i]));
  }
  m_taken.clear();
  // The ticks come last: what they complete (a finished sub-piece, a
  // request announced into a posted buffer, a connect result) goes up at the
  // start of the next pass, with the socket layer's queues.
  for (auto& connection : m_list)
    connection->tick();
  return n;
}

int CVpUdpts::on_packet(std::unique_ptr<CVpPacket> packet) {
  // Comes before the lookup: a SYN from an unknown peer creates its connection here, and the same
  // packet is then delivered to it. A duplicate link may also be dealt with here, so the lookup
  // must be done afresh. Other packets without a connection are dropped.
  check_syn(*packet);
  std::lock_guard lock(m_map_mutex);
  auto it = m_by_key.find(get_ip_port_idx(packet->m_address, packet->m_port));
  if (it == m_by_key.end()) return 0;
  return it->second->on_rcv(std::move(packet));
}

void CVpUdpts::check_syn(const CVpPacket& packet) {
  if (packet.m_command != 1 && packet.m_command != 1 + CVmUpdtObserver::kExtendedOffset) return;
  const uint64_t key = get_ip_port_idx(packet.m_address, packet.m_port);
  {
    std::lock_guard lock(m_map_mutex);
    auto it = m_by_key.find(key);
    if (it != m_by_key.end()) {
      CVpUdpt* connection = it->second;
      // A SYN reaching our own attempt that is still being set up is the
      // peer connecting at the same moment (the attempt answers it), not a
      // peer that restarted an established link.
      const bool crossing = connection->get_build_mode() == udpt::kModeInitiative &&
                            connection->state() < udpt::kEstablished;
      if (connection->is_new_syn() && !crossing) {
        udpt_dump("|reconnect peer|time interval=%1%|ip=%2%|port=%3%|peer mode=%4%|",
                  now_ms() - connection->get_start_time(), udpt::dotted(packet.m_address),
                  packet.m_port, connection->get_build_mode());
        m_socket->handle_duplicate_link(packet.m_address, packet.m_port);
      }
      return;
    }
  }
  m_global_meter.add_passive();
  CVpUdpt* created = create_udpt(packet.m_address, packet.m_port, udpt::kWaitSyn, 0);
  // The status printed is the new connection's pointer value, 0 when create_udpt() refused.
  udpt_dump("|udpt listen|ip=%1%|port=%2%|status=%3%|", udpt::dotted(packet.m_address),
            packet.m_port, reinterpret_cast<uintptr_t>(created));
}

std::unique_ptr<CVpUdpt> CVpUdpts::new_udpt(uint32_t address, uint16_t port, int32_t mode,
                                            int32_t scramble) {
  return std::make_unique<CVpUdptRcv>(*this, address, port, mode, scramble);
}

// The connection is built between two locked sections. That the key is still free in the second
// one relies on connections being created on the set's thread only.
CVpUdpt* CVpUdpts::create_udpt(uint32_t address, uint16_t port, int32_t mode, int32_t scramble) {
  if (address == 0 || port == 0) return nullptr;
  const uint64_t key = get_ip_port_idx(address, port);
  {
    std::lock_guard lock(m_map_mutex);
    if (m_by_key.count(key) != 0) {
      udpt_dump("|udpt reconnect|ip=%1%|port=%2%|", udpt::dotted(address), port);
      return nullptr;
    }
  }
  std::unique_ptr<CVpUdpt> connection = new_udpt(address, port, mode, scramble);
  if (!connection) return nullptr;
  CVpUdpt* raw = connection.get();
  std::lock_guard lock(m_map_mutex);
  m_by_key.emplace(key, raw);
  m_list.push_back(std::move(connection));
  return raw;
}

CVpUdpt* CVpUdpts::find_udpt(uint64_t key) {
  std::lock_guard lock(m_map_mutex);
  auto it = m_by_key.find(key);
  return it == m_by_key.end() ? nullptr : it->second;
}

bool CVpUdpts::holds_link(uint32_t address, uint16_t port) {
  std::lock_guard lock(m_map_mutex);
  auto it = m_by_key.find(get_ip_port_idx(address, port));
  return it != m_by_key.end() && it->second->state() != udpt::kFailed;
}

// The pointer is only compared until it is found in the list, so one whose connection is already
// gone just returns 0. The object is kept in a local while its key is read, and the index entry is
// erased only if it still points to this connection.
int CVpUdpts::remove_udpt(CVpUdpt* connection) {
  std::lock_guard lock(m_map_mutex);
  auto it = std::find_if(m_list.begin(), m_list.end(),
                         [connection](const auto& c) { return c.get() == connection; });
  if (it == m_list.end()) return 0;
  std::unique_ptr<CVpUdpt> gone = std::move(*it);
  m_list.erase(it);
  auto entry = m_by_key.find(gone->key());
  if (entry != m_by_key.end() && entry->second == connection) m_by_key.erase(entry);
  return 0;
}

// Keeps the key rather than the pointer, and once only, so several requests in a pass lead to one
// close and close_pending() can skip a connection removed in between.
int CVpUdpts::close_later(uint32_t address, uint16_t port) {
  const uint64_t key = get_ip_port_idx(address, port);
  if (std::find(m_pending_close.begin(), m_pending_close.end(), key) == m_pending_close.end())
    m_pending_close.push_back(key);
  return 0;
}

void CVpUdpts::close_pending() {
  for (uint64_t key : m_pending_close) {
    std::lock_guard lock(m_map_mutex);
    auto entry = m_by_key.find(key);
    if (entry == m_by_key.end()) continue;
    CVpUdpt* connection = entry->second;
    m_by_key.erase(entry);
    m_list.remove_if([connection](const auto& c) { return c.get() == connection; });
  }
  m_pending_close.clear();
}

// Only queues the result; the socket layer hands it on from its run() in a later pass, so no
// handler runs inside a connection's tick.
void CVpUdpts::connect_done(uint64_t key, int code) {
  udpt_complete_irp irp;
  irp.kind = udpt::kCompleteConnect;
  irp.code = code;
  irp.key = key;
  m_socket->push_complete(std::move(irp));
}

void CVpUdpts::complete(uint64_t key, int code, std::unique_ptr<CVpPerIOPkt> unit, int kind,
                        uint32_t socket_id) {
  udpt_complete_irp irp;
  irp.kind = kind;
  irp.code = code;
  irp.key = key;
  irp.socket_id = socket_id;
  irp.unit = std::move(unit);
  m_socket->push_complete(std::move(irp));
}

void CVpUdpts::complete_accept(uint64_t key, int code, std::unique_ptr<CVmNode> node,
                               uint32_t socket_id) {
  udpt_complete_irp irp;
  irp.kind = udpt::kCompleteAccept;
  irp.code = code;
  irp.key = key;
  irp.socket_id = socket_id;
  irp.node = std::move(node);
  m_socket->push_complete(std::move(irp));
}

// The list is searched by address without touching the object, and without the lock because only
// this thread changes the list. The unit stays with the caller only when the connection is not
// listed; post() takes it by value, whatever it returns.
int CVpUdpts::post_to_udpt(CVpUdpt* connection, std::unique_ptr<CVpPerIOPkt>& unit, int kind) {
  const bool listed = std::any_of(m_list.begin(), m_list.end(),
                                  [connection](const auto& c) { return c.get() == connection; });
  if (!listed) return -1;
  return connection->post(std::move(unit), kind);
}

int CVpUdpts::cancel_req(uint32_t piece, uint32_t offset, uint32_t length, uint32_t socket_id) {
  std::lock_guard lock(m_map_mutex);
  uint64_t key = 0;
  if (!m_socket->sock_to_key(socket_id, key)) return -1;
  auto it = m_by_key.find(key);
  if (it == m_by_key.end()) return -1;
  it->second->cancel(piece, offset, length);
  return 0;
}

int32_t CVpUdpts::query_rcv_quantity(uint32_t socket_id, uint32_t piece, uint32_t offset) {
  uint64_t key = 0;
  if (!m_socket->sock_to_key(socket_id, key)) return -1;
  std::lock_guard lock(m_map_mutex);
  auto it = m_by_key.find(key);
  return it == m_by_key.end() ? -1 : it->second->rcv_quantity(piece, offset);
}

int CVpUdpts::post_operation(std::shared_ptr<CVmUdptHandler> handler,
                             std::unique_ptr<CVpPerIOPkt> unit, int kind) {
  return m_socket->post_operation(std::move(handler), std::move(unit), kind);
}

int CVpUdpts::set_handler(uint32_t id, std::shared_ptr<CVmUdptHandler> handler) {
  return m_socket->set_handler(id, std::move(handler));
}

size_t CVpUdpts::connection_count() const {
  std::lock_guard lock(m_map_mutex);
  return m_list.size();
}

// The order matters when the periods end together: the fresh sample feeds the adjustment, and the
// adjusted limit is what gets shared out.
void CVpUdpts::timer_tasks() {
  if (m_sample_timer->is_timer_out()) {
    m_global_meter.sample_download();
    m_global_meter.sample_upload();
  }
  adjust_upload_limit();
  share_upload_rate();
}

void CVpUdpts::set_upload_limit(int64_t limit) {
  // Capped so that the growth step below still fits the signed 32-bit limit.
  const int32_t e =
      limit >= m_floor ? static_cast<int32_t>(std::min<int64_t>(limit, kMaxUploadLimit)) : m_floor;
  m_last_change = e - m_total_limit;
  m_total_limit = e;
  // Keeps the last change from ever being 0, as the next adjustment divides by it. At a limit of
  // 40000, a request for 40000 gives 45120 and a change of 5120.
  if (m_last_change == 0) {
    m_last_change = kLimitStep;
    m_total_limit = e + kLimitStep;
  }
  m_global_bucket.set_rate(static_cast<uint64_t>(m_total_limit));
}

void CVpUdpts::adjust_upload_limit() {
  if (!m_adjust_timer || !m_adjust_timer->is_timer_out()) return;
  apply_upload_adjustment(m_global_meter.get_valid_upload());
}

void CVpUdpts::apply_upload_adjustment(int32_t cur) {
  // How strongly the upload answered the last change of the limit. After a cut the divisor is
  // negative, so rising use then gives a negative step: from 20000 to 69000 after a change of
  // -30000 is about -1.6, which ends as a cut of 30 %.
  const float a =
      static_cast<float>(cur - m_previous_valid_upload) / static_cast<float>(m_last_change);
  const float b = static_cast<float>(cur) / static_cast<float>(m_total_limit);
  float adj = 30.0f * a * b;
  const int32_t headroom = m_total_limit - cur;
  // The integer division lets through changes below 5000 only. Growth by kLimitStep gives 5120 / 5
  // = 1024 and is not cut, so an unused limit goes on growing. With 20000 used of 100000 after a
  // change of 4000, the step is -40 %, held to -30 %, and the limit becomes 70000.
  if (static_cast<float>(headroom) / static_cast<float>(m_total_limit) * 100.0f > 30.0f &&
      std::abs(m_last_change) / 5 < 1000) {
    adj = static_cast<float>(headroom / 2) / static_cast<float>(m_total_limit) * -100.0f;
  }
  adj = adj >= 0 ? std::min(adj, 30.0f) : std::max(adj, -30.0f);
  // Widened to 64 bits because 130 % of a limit near INT32_MAX no longer fits 32;
  // set_upload_limit() then caps it.
  set_upload_limit(
      static_cast<int64_t>(static_cast<float>(m_total_limit) * (100.0f + adj) / 100.0f));
  m_previous_valid_upload = cur;
}

void CVpUdpts::share_upload_rate() {
  if (!m_share_timer || !m_share_timer->is_timer_out()) return;
  {
    std::lock_guard lock(m_map_mutex);
    // Later passes tick in this order, so connections with a higher score get their turn first.
    // The index stays valid, as sorting the list does not move the connections themselves.
    m_list.sort([](const auto& x, const auto& y) { return x->score() > y->score(); });
  }
  int32_t sum = 0;
  for (const auto& connection : m_list)
    sum += connection->usable_packets();
  const rate_functor share(sum, m_total_limit);
  for (const auto& connection : m_list)
    share(*connection);
}

// With 10 of 40 usable packets and a limit of 105120 the rate is 0.25 x 1.5 x 105120 = 39420. The
// shares add up to 1.5 times the limit. A sum of 0 leaves the rates as they are and avoids the
// division.
void rate_functor::operator()(CVpUdpt& connection) const {
  if (sum == 0) return;
  const double share = static_cast<double>(connection.usable_packets()) / static_cast<double>(sum);
  connection.set_rate(static_cast<uint32_t>(share * 1.5 * static_cast<double>(limit)));
}

void CVpUdpts::report_perf() {
  // The figures are whole KiB, rounded down: 14000 bytes/s is reported as 13.
  if (m_report && m_report->elapsed() >= kReportSeconds) {
    const std::string record =
        VM::format("dt=udpt_perf&utu=%1%&utd=%2%&utc=%3%&utvu=%4%",
                   m_global_meter.get_upload() / 1024, m_global_meter.get_download() / 1024,
                   global_info().udpt_cur_connect_succ(), m_global_meter.get_valid_upload() / 1024);
    if (m_report_sink) {
      m_report_sink(record);
    } else {
      report_record(record.c_str());
    }
    m_report->restart();
  }
  const int64_t now = now_ms();
  if (now - m_last_dump > kFiveSeconds) {
    m_last_dump = now;
    // The connect counts are sampled here rather than with the upload and download, so they cover
    // exactly the time since the previous dump line.
    m_global_meter.sample_deltas();
    udpt_dump("|udpt_perf|upload=%1%|download=%2%|connect_num=%3%|valid_upload=%4%|init_connect_"
              "rate=%5%|succ_connect_"
              "rate=%6%|",
              m_global_meter.get_upload() / 1024, m_global_meter.get_download() / 1024,
              global_info().udpt_cur_connect_succ(), m_global_meter.get_valid_upload() / 1024,
              m_global_meter.get_init_connect_rate(), m_global_meter.get_succ_connect_rate());
  }
}
