/*
 * Matches the upper layer's queued units with connections and hands them back through on_complete.
 * A posted unit moves from m_operations to m_accepts, to a record's pending_connect or to the
 * connection, from where a completion or a failure can bring it back. m_keys leads from a
 * connection's key to its socket id, and attach_udpt and detach_udpt keep it in step with the
 * record's connection pointer. Ids are taken in open() and for accepted connections; a record goes
 * away in handle_close or the destructor.
 */
#include "kernel/udpt/VpUdptSocket.h"

#include <algorithm>
#include <random>
#include <utility>

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/CVpUdpts.h"

namespace {

// The remainder keeps the start within 0 to 32766, the range that decseq() then walks through.
uint16_t random_first_id() {
  std::minstd_rand generator(static_cast<uint32_t>(now_ms()));
  return static_cast<uint16_t>(generator() % CVpUdptSocket::kIdSpan);
}

} // namespace

// A fixed first id is reduced to the valid range too: 40000 becomes 7233 and 32767 becomes 0.
CVpUdptSocket::CVpUdptSocket(CVpUdpts& set, std::optional<uint16_t> first_id)
    : m_set(set),
      m_next_id(first_id ? static_cast<uint16_t>(*first_id % kIdSpan) : random_first_id()) {}

// Units still queued or waiting are destroyed without an on_complete. The connections are left
// alone, since the records do not own them.
CVpUdptSocket::~CVpUdptSocket() {
  std::lock_guard lock(m_op_mutex);
  m_operations.clear();
  udpt_dump("|map_socket_udpt_size_in_~CVpUdptSocket|size=%1%|", m_sockets.size());
  for (const auto& [id, record] : m_sockets)
    udpt_dump("|remove_map_socket_in_~CVpUdptSocket|sock=%1%|", id);
  m_sockets.clear();
  m_keys.clear();
  m_completions.clear();
  m_accepts.clear();
}

// Walks downwards and wraps, skipping ids in use: from 1 it tries 1, 0, 32766, 32765. The caller
// holds m_op_mutex and inserts the record before releasing it, or the same id could be handed out
// again after a wrap. At least one id must be free, as nothing else ends the loop.
uint32_t CVpUdptSocket::alloc_sock() {
  for (;;) {
    const uint32_t candidate = m_next_id;
    m_next_id = static_cast<uint16_t>(decseq(candidate));
    if (m_sockets.count(candidate) == 0) return candidate;
  }
}

uint32_t CVpUdptSocket::open() {
  std::lock_guard lock(m_op_mutex);
  const uint32_t id = alloc_sock();
  m_sockets.emplace(id, std::make_unique<udpt_socket>());
  udpt_dump("|insert_map_socket_to_udpt_in_open|sock=%1%|size=%2%|", id, m_sockets.size());
  return id;
}

// The records are held by pointer, so the result survives insertions into the map and is good
// until the record is erased. The caller holds m_op_mutex.
CVpUdptSocket::udpt_socket* CVpUdptSocket::find_socket(uint32_t id) {
  auto it = m_sockets.find(id);
  return it == m_sockets.end() ? nullptr : it->second.get();
}

int CVpUdptSocket::set_handler(uint32_t id, std::shared_ptr<CVmUdptHandler> handler) {
  std::lock_guard lock(m_op_mutex);
  udpt_socket* record = find_socket(id);
  if (record == nullptr || !handler) return -1;
  record->handler = std::move(handler);
  if (record->connection != nullptr) record->connection->set_sock(id);
  return 0;
}

int CVpUdptSocket::post_operation(std::shared_ptr<CVmUdptHandler> handler,
                                  std::unique_ptr<CVpPerIOPkt> unit, int kind) {
  std::lock_guard lock(m_op_mutex);
  // Without a handler the id lies outside the range of open(), so no record matches it; stored as
  // an accept it reads as -1.
  const uint32_t id = handler ? static_cast<uint32_t>(handler->socket_id()) : 0xFFFFFFFFu;
  m_operations.push_back(up_operations{kind, id, std::move(handler), std::move(unit)});
  return 0;
}

// The record stays until handle_close reaches this entry, so operations queued earlier are still
// carried out on it.
int CVpUdptSocket::close(uint32_t id) {
  std::lock_guard lock(m_op_mutex);
  m_operations.push_back(up_operations{kClose, id, nullptr, nullptr});
  udpt_dump("|del_map_socket_in_close|sock=%1%|size=%2%|", id, m_sockets.size());
  return 0;
}

int CVpUdptSocket::push_complete(udpt_complete_irp irp) {
  m_completions.push_back(std::move(irp));
  return 0;
}

int CVpUdptSocket::run() {
  std::lock_guard lock(m_op_mutex);
  // A separate statement fixes the order, which the operands of + would not. Completions that the
  // operations cause are then drained in the same pass.
  const int up = handle_up_irp();
  return up + handle_complete_irp_by_udpt();
}

// Callers check that the handler is set. It runs with m_op_mutex held, and because that mutex is
// recursive it may post operations from on_complete.
void CVpUdptSocket::deliver(const std::shared_ptr<CVmUdptHandler>& handler,
                            std::unique_ptr<CVpPerIOPkt> unit) {
  handler->on_complete(std::move(unit));
}

size_t CVpUdptSocket::socket_count() const {
  std::lock_guard lock(m_op_mutex);
  return m_sockets.size();
}

// Accepts still waiting in m_operations are not counted.
size_t CVpUdptSocket::pending_accepts() const {
  std::lock_guard lock(m_accept_mutex);
  return m_accepts.size();
}

// Scans the map, which is ordered by key and not by id. On false, key is left unchanged.
bool CVpUdptSocket::sock_to_key(uint32_t id, uint64_t& key) {
  std::lock_guard lock(m_key_mutex);
  for (const auto& [k, sock] : m_keys) {
    if (sock == id) {
      key = k;
      return true;
    }
  }
  return false;
}

// More than a lookup: a miss can remove the connection, so a pointer to it must not be used after
// -1.
int32_t CVpUdptSocket::key_to_sock(uint64_t key) {
  std::lock_guard lock(m_key_mutex);
  auto it = m_keys.find(key);
  if (it != m_keys.end()) return static_cast<int32_t>(it->second);
  // A connection nobody is bound to is removed once idle.
  CVpUdpt* connection = m_set.find_udpt(key);
  if (connection != nullptr && connection->is_idle()) m_set.remove_udpt(connection);
  return -1;
}

// Sets the link in the record, the connection and m_keys. The caller holds m_op_mutex, which is
// not taken here.
int CVpUdptSocket::attach_udpt(uint32_t id, CVpUdpt* connection) {
  udpt_socket* record = find_socket(id);
  if (record == nullptr || connection == nullptr) return -1;
  record->connection = connection;
  connection->set_sock(id);
  std::lock_guard lock(m_key_mutex);
  m_keys.emplace(connection->key(), id);
  return 0;
}

int CVpUdptSocket::handle_duplicate_link(uint32_t address, uint16_t port) {
  std::lock_guard lock(m_op_mutex);
  const int32_t id = key_to_sock(get_ip_port_idx(address, port));
  if (id == -1) return 0;
  // No posted receive is needed: a new unit carries the error, so the handler sees a failed
  // receive.
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->operation = CVpPerIOPkt::kReceive;
  unit->error = -1;
  udpt_socket* record = find_socket(static_cast<uint32_t>(id));
  if (record != nullptr && record->handler) deliver(record->handler, std::move(unit));
  udpt_dump("|del_map_socket_in_handle_duplicate_link|sock=%1%|size=%2%|", id, m_sockets.size());
  // Queued after the delivery, because handle_close destroys the record that holds the handler.
  m_operations.push_back(up_operations{kClose, static_cast<uint32_t>(id), nullptr, nullptr});
  return 0;
}

int CVpUdptSocket::handle_up_irp() {
  // Operations that a handler posts during the loop are also handled but not counted: with one
  // queued connect that fails and is posted again, the result is still 1.
  const int found = static_cast<int>(m_operations.size());
  while (!m_operations.empty()) {
    // Taken off the queue before it is handled, so that a handler can append to the deque
    // meanwhile.
    up_operations op = std::move(m_operations.front());
    m_operations.pop_front();
    switch (op.kind) {
    case kAccept: {
      std::lock_guard lock(m_accept_mutex);
      m_accepts.push_back(accept_{static_cast<int32_t>(op.socket_id), std::move(op.unit)});
      break;
    }
    case kConnect:
      handle_connect(op);
      break;
    case kSend:
    case kRecv:
      handle_send(op, op.kind);
      break;
    case kClose:
      handle_close(op.socket_id);
      break;
    case kCancel:
      // The unit only names the request to cancel; it is freed with op and not delivered.
      if (op.unit)
        m_set.cancel_req(op.unit->node.w(0), op.unit->node.w(1), op.unit->node.w(2), op.socket_id);
      break;
    default:
      break;
    }
  }
  return found;
}

void CVpUdptSocket::handle_connect(up_operations& op) {
  udpt_socket* record = find_socket(op.socket_id);
  CVpUdpt* connection = nullptr;
  if (record != nullptr && op.unit) {
    const uint32_t address = op.unit->address.sin_addr.s_addr;
    const uint16_t port = op.unit->address.sin_port;
    udpt_dump("|udpt connect|ip=%1%|port=%2%|", udpt::dotted(address), port);
    m_set.get_global_meter().add_connect();
    // Only the lowest bit of scramble counts: 3 gives 1, 2 gives 0.
    connection = m_set.create_udpt(address, port, udpt::kSynSent, op.unit->scramble & 1);
  }
  // A connection implies that the record and the unit exist, since it is created only in the
  // branch above. The unit now waits for the connect completion.
  if (connection != nullptr) {
    attach_udpt(op.socket_id, connection);
    record->handler = op.handler;
    record->pending_connect = std::move(op.unit);
    return;
  }
  if (!op.unit || !op.handler) return;
  op.unit->error = -1;
  op.unit->length = 0;
  deliver(op.handler, std::move(op.unit));
}

void CVpUdptSocket::handle_send(up_operations& op, int kind) {
  udpt_socket* record = find_socket(op.socket_id);
  if (record == nullptr || record->connection == nullptr || !op.unit)
    return; // dropped, no completion
  const int r = m_set.post_to_udpt(record->connection, op.unit, kind);
  // The two kinds read the result differently: 1 is a success for a send and a failure for a
  // receive.
  const bool failed = kind == kSend ? r == -1 : r != 0;
  // op.unit is tested again because the call above may have taken it.
  if (failed && op.unit && op.handler) {
    op.unit->error = -1;
    op.unit->length = 0;
    deliver(op.handler, std::move(op.unit));
  }
}

CVpUdpt* CVpUdptSocket::detach_udpt(uint32_t id) {
  udpt_socket* record = find_socket(id);
  if (record == nullptr || record->connection == nullptr) return nullptr;
  {
    std::lock_guard lock(m_key_mutex);
    // The key is read from the connection, so this comes before the pointer is cleared.
    m_keys.erase(record->connection->key());
  }
  return std::exchange(record->connection, nullptr);
}

// The order matters: the key mapping goes before the connection, and finish_accepts needs the
// handler that remove_transmit_ptr frees with the record. An id without a record passes through
// with no effect.
void CVpUdptSocket::handle_close(uint32_t id) {
  if (CVpUdpt* connection = detach_udpt(id)) {
    udpt_dump("|udpt_close|sock=%1%|ip=%2%|port=%3%|", id, udpt::dotted(connection->address()),
              connection->port());
    m_set.remove_udpt(connection);
  }
  finish_accepts(id);
  remove_transmit_ptr(id);
}

void CVpUdptSocket::finish_accepts(uint32_t id) {
  std::lock_guard lock(m_accept_mutex);
  udpt_socket* record = find_socket(id);
  if (record == nullptr || !record->handler) return;
  // Collected first, so that no handler runs while m_accepts is being compacted.
  std::vector<accept_> mine;
  std::erase_if(m_accepts, [&](accept_& a) {
    if (a.socket_id != static_cast<int32_t>(id)) return false;
    mine.push_back(std::move(a));
    return true;
  });
  for (accept_& a : mine) {
    if (!a.unit) continue;
    a.unit->error = 0;
    a.unit->length = 0;
    deliver(record->handler, std::move(a.unit));
  }
}

void CVpUdptSocket::remove_transmit_ptr(uint32_t id) {
  auto it = m_sockets.find(id);
  if (it == m_sockets.end()) return;
  udpt_dump("|remove_map_socket_in_remove_transmit_ptr|sock=%1%|size=%2%|", id, m_sockets.size());
  m_sockets.erase(it);
}

int CVpUdptSocket::handle_complete_irp_by_udpt() {
  const int found = static_cast<int>(m_completions.size());
  while (!m_completions.empty()) {
    udpt_complete_irp irp = std::move(m_completions.front());
    m_completions.pop_front();
    switch (irp.kind) {
    case udpt::kCompleteAccept:
      handle_accept_complete(irp);
      break;
    case udpt::kCompleteConnect: {
      const int32_t id = key_to_sock(irp.key);
      if (id == -1) break;
      udpt_socket* record = find_socket(static_cast<uint32_t>(id));
      // The first result takes the unit out, so a second one for the same connect ends here.
      if (record == nullptr || !record->pending_connect) break;
      auto unit = std::move(record->pending_connect);
      unit->operation = CVpPerIOPkt::kConnect;
      unit->error = irp.code;
      unit->length = 0;
      if (irp.code == 0) {
        m_set.get_global_meter().add_connect_succ();
        udpt_dump("|udpt connect success|ip=%1%|port=%2%|",
                  udpt::dotted(unit->address.sin_addr.s_addr), unit->address.sin_port);
      }
      if (record->handler) deliver(record->handler, std::move(unit));
      break;
    }
    case udpt::kCompleteSend:
    case udpt::kCompleteRecv: {
      const int32_t id = key_to_sock(irp.key);
      if (id == -1 || !irp.unit) break; // the unit is freed with the completion
      // A send completion goes to the socket bound to the key, a receive completion to the id it
      // carries.
      const uint32_t target =
          irp.kind == udpt::kCompleteSend ? static_cast<uint32_t>(id) : irp.socket_id;
      udpt_socket* record = find_socket(target);
      irp.unit->operation =
          irp.kind == udpt::kCompleteSend ? CVpPerIOPkt::kSend : CVpPerIOPkt::kReceive;
      // A negative length is raised to 0 before the cast; -1 would become 18446744073709551615.
      irp.unit->length = static_cast<uint64_t>(std::max(irp.unit->node.payload_len(), 0));
      irp.unit->error = irp.code;
      if (record != nullptr && record->handler) deliver(record->handler, std::move(irp.unit));
      break;
    }
    default:
      break;
    }
  }
  return found;
}

void CVpUdptSocket::take_queued_accepts() {
  std::lock_guard lock(m_accept_mutex);
  // Both queues keep their order: recv, accept A, send, accept B leaves recv, send and appends A,
  // B.
  for (auto it = m_operations.begin(); it != m_operations.end();) {
    if (it->kind != kAccept) {
      ++it;
      continue;
    }
    m_accepts.push_back(accept_{static_cast<int32_t>(it->socket_id), std::move(it->unit)});
    it = m_operations.erase(it);
  }
}

// The oldest pending accept takes the connection, whichever socket posted it.
void CVpUdptSocket::handle_accept_complete(udpt_complete_irp& irp) {
  std::lock_guard lock(m_accept_mutex);
  // A listener posts its next accept from the completion of the last one,
  // after this pass has read the operation queue: a second connection
  // completing in the same pass takes that accept rather than being dropped
  // while its peer believes it connected.
  if (m_accepts.empty()) take_queued_accepts();
  if (m_accepts.empty()) {
    // Nobody listens: the connection goes.
    if (CVpUdpt* connection = m_set.find_udpt(irp.key)) m_set.remove_udpt(connection);
    return;
  }
  accept_& first = m_accepts.front();
  // Id 0 is a valid socket id (open() hands it out), so only ids outside
  // 0 to 32766 mark a broken accept.
  if (!first.unit || first.socket_id < 0 || first.socket_id >= kIdSpan) {
    m_accepts.clear();
    return;
  }
  // The id and the unit are copied out before the erase, which ends the life of what first refers
  // to.
  const uint32_t listener = static_cast<uint32_t>(first.socket_id);
  std::unique_ptr<CVpPerIOPkt> unit = std::move(first.unit);
  m_accepts.erase(m_accepts.begin());
  const uint32_t id = alloc_sock();
  unit->socket_id = id;
  // The record must exist before attach_udpt, which returns -1 for an unknown id. It has no
  // handler until set_handler is called with the id in the unit.
  m_sockets.emplace(id, std::make_unique<udpt_socket>());
  attach_udpt(id, m_set.find_udpt(irp.key));
  unit->address.sin_family = AF_INET;
  unit->address.sin_port = key_port(irp.key);
  unit->address.sin_addr.s_addr = key_address(irp.key);
  udpt_dump("|udpt accept connect|ip=%1%|port=%2%|", udpt::dotted(key_address(irp.key)),
            key_port(irp.key));
  udpt_dump("|insert_map_socket_in_handle_complete_irp|sock=%1%|ip=%2%:%3%|size=%4%|", id,
            udpt::dotted(key_address(irp.key)), key_port(irp.key), m_sockets.size());
  if (irp.node) unit->node.assign(*irp.node);
  unit->length = static_cast<uint64_t>(std::max(unit->node.payload_len(), 0));
  unit->error = irp.code;
  unit->operation = CVpPerIOPkt::kAccept;
  // The listener's handler gets the unit, as the new socket has none yet.
  udpt_socket* record = find_socket(listener);
  if (record != nullptr && record->handler) deliver(record->handler, std::move(unit));
}
