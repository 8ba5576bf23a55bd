/*
 * Gives a peer the face of a connection by passing the I/O calls to its transport, with fixed
 * failure answers while there is none. The helpers wrap a message node in a send unit, either as a
 * copy or by taking it over. When a request times out, the send queue is emptied of requests, each
 * of which goes back to the task, and the peer is given a pause. interval_elapsed later tells
 * whether that pause is over.
 */
#include "kernel/Peer/CVmPeerWithConnect.h"

#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kTimeOutLog = 5;

int time_out_pause() {
  // Read at the first call and kept for the life of the process, so a later change of the setting
  // has no effect.
  static const int s_value = config_get_int(config_item::kHandleBitTimeOut);
  return s_value;
}

} // namespace

namespace velmorin {

// Copies field by field, so a field added to CVmNode must be added here too or copies will lack
// it.
CVmNode copy_node(const CVmNode& node) {
  CVmNode copy(node.type);
  copy.args() = node.args();
  copy.set_payload(node.payload());
  // Set after the payload, so the length noted in the source node is the one that stands.
  copy.set_payload_len(node.payload_len());
  copy.tag = node.tag;
  copy.stamp_ms = node.stamp_ms;
  copy.sent = node.sent;
  copy.extra = node.extra;
  copy.win_units = node.win_units;
  return copy;
}

std::unique_ptr<CVpPerIOPkt> fill_io_pkt(const CVmNode& node) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->operation = CVpPerIOPkt::kSend;
  unit->node = copy_node(node);
  return unit;
}

std::unique_ptr<CVpPerIOPkt> fill_io_pkt(CVmNode&& node) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->operation = CVpPerIOPkt::kSend;
  // The caller's node is left moved-from and must not be read afterwards.
  unit->node = std::move(node);
  return unit;
}

} // namespace velmorin

int32_t CVmPeerWithConnect::execute() { return m_transport ? m_transport->execute() : -1; }

// Without a transport the status is kFailed, not the -1 of the other calls.
int32_t CVmPeerWithConnect::status() { return m_transport ? m_transport->status() : kFailed; }

int32_t CVmPeerWithConnect::send_pkt(std::unique_ptr<CVpPerIOPkt> unit) {
  return m_transport ? m_transport->send_pkt(std::move(unit)) : -1;
}

int32_t CVmPeerWithConnect::recv_pkt(Units& out) {
  return m_transport ? m_transport->recv_pkt(out) : -1;
}

void CVmPeerWithConnect::on_closed() {
  if (m_transport) m_transport->close();
}

bool CVmPeerWithConnect::interval_elapsed() const {
  if (m_interval == 0) return true;
  if (m_interval == -1) return false;
  // Strictly greater: with a start of 1000 and an interval of 15000 the pause still holds at 16000
  // and is over at 16001.
  return m_interval_start + m_interval < now_ms();
}

int32_t CVmPeerWithConnect::handle_bit_time_out() {
  // Taken before the loop, which lowers the count for each request it removes; every log line then
  // shows the value at the time-out.
  const int32_t in_flight = m_req.in_flight();
  const int64_t time_out = m_req.get_time_out();
  const int32_t download_peers = m_task != nullptr ? m_task->download_peer_count() : 0;
  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (it->type == peer_msg::kRequest) {
      const int32_t received =
          query_rcv_quantity(static_cast<int32_t>(it->w(0)), static_cast<int32_t>(it->w(1)));
      if (peer_dump_on()) {
        peer_dump(VM::format(
            "[subpiece request time out]|handle_bit_time_out|peer=%1%|dldpeer=%2%|reqs=%3%|idx=%4%|"
            "ofs=%5%|timeout=%6%|rcv_count=%7%|",
            to_text(), download_peers, in_flight, it->w(0), it->w(1), time_out, received));
      }
      if (log_enabled(kTimeOutLog)) {
        log_write(kTimeOutLog,
                  VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", it->w(0), it->w(1), to_short_text(),
                             in_flight, time_out, received, instant_info_text()));
      }
    }
    if (it->type == peer_msg::kRequest || it->type == peer_msg::kMp4Request) {
      // The task needs the node, so it is handed back before the erase destroys it.
      if (m_task != nullptr) m_task->return_request(*it, *this);
      // The erase yields the next position, so the loop must not advance again. Nodes of other
      // types stay queued.
      it = m_send_queue.erase(it);
      add_req_counter(-1);
      m_req.sub_in_flight(1);
      m_req.shrink_window(1);
      continue;
    }
    ++it;
  }
  m_req.reset();
  if (is_fast_peer() && m_task != nullptr) m_task->remove_fast_peer(*this);
  // Forces the counter to 0 after the single steps above, whatever it held before.
  set_req_counter(0);
  if (peer_dump_on()) {
    peer_dump(VM::format(
        "[discard peer]handle bit time out|peer=%1%|rate=%2%|rq=%3%|slide_window_start=%4%|",
        to_text(), download_rate(), get_req(),
        m_task != nullptr ? m_task->slide_window_start() : 0));
  }
  last_error(kErrorRequestTimeOut);
  set_time_interval(static_cast<uint32_t>(time_out_pause()));
  // These peers are closed as well as paused; other peers stay connected and only wait.
  if (is_super_node() || is_hm_peer()) close_peer(kErrorRequestTimeOut);
  return 0;
}
