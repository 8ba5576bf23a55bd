/*
 * Turns the bytes of one TCP connection into message units and queued units back into bytes.
 * on_io_complete appends what was received to m_pending; the handshake is taken first, then
 * frames, and the results wait in m_received until recv_pkt collects them. In the other direction
 * send_pkt queues units, and execute encodes a limited number per call into m_outgoing, but only
 * while the status is kUsable. Raw mode skips the protocol both ways. Once the status is kFailed,
 * further I/O events are ignored.
 */
#include "kernel/netasio/CVmTcpTransmit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmSettings.h"

namespace {
constexpr int32_t kTypeHandshake = 9;

// The setting, read once per process; a value outside 1 to 4096 keeps the
// default.
size_t send_messages_setting() {
  static const size_t s_value = [] {
    const long long v = VM::setting_int("tcp_send_messages", CVmTcpTransmit::kSendMessages);
    // 0 is refused because execute would then send nothing; 0 and 5000 both give kSendMessages.
    return v >= 1 && v <= 4096 ? static_cast<size_t>(v) : CVmTcpTransmit::kSendMessages;
  }();
  return s_value;
}

// A piece carries its offset in word 1, a head piece in word 2; handle_ms_merge_data moves that
// word on for each block it cuts out.
constexpr int32_t kTypePiece = 7;
constexpr int32_t kTypeHeadPiece = 237;
} // namespace

CVmTcpTransmit::CVmTcpTransmit(std::unique_ptr<IProtocol> protocol, Mode mode, const uint8_t* initial,
                               size_t count)
    : m_send_messages(send_messages_setting()), m_mode(mode), m_protocol(std::move(protocol)) {
  if (initial != nullptr && count > 0) {
    std::lock_guard lock(m_mutex);
    m_pending.m_data.assign(reinterpret_cast<const char*>(initial), count);
    m_pending.m_length = static_cast<uint32_t>(count);
    // Only a handshake is looked for here; whatever follows it stays in m_pending until the next
    // receive.
    if (m_mode == Mode::kFramed && m_protocol) parse_handshake();
  }
}

CVmTcpTransmit::~CVmTcpTransmit() = default;

int32_t CVmTcpTransmit::execute() {
  std::lock_guard lock(m_mutex);
  if (m_status == kUsable) {
    // One message per call (setting "tcp_send_messages"), so that one
    // connection does not hold the peer pass.
    for (size_t k = 0; k < m_send_messages && !m_send_queue.empty(); ++k)
      send_one();
    after_send();
  }
  return m_status;
}

int32_t CVmTcpTransmit::status() {
  std::lock_guard lock(m_mutex);
  return m_status;
}

int32_t CVmTcpTransmit::send_pkt(std::unique_ptr<CVpPerIOPkt> unit) {
  if (unit) m_send_queue.push_back(std::move(unit));
  return 0;
}

// Moves the units to the end of out without copying them and leaves m_received empty. Units
// received before a failure can still be collected.
int32_t CVmTcpTransmit::recv_pkt(Units& out) {
  std::lock_guard lock(m_mutex);
  out.splice(out.end(), m_received);
  return 0;
}

void CVmTcpTransmit::close() { close_socket(); }

// Only the unit's address is used; the unit itself is destroyed on return, not sent.
int32_t CVmTcpTransmit::build_active_session(std::unique_ptr<CVpPerIOPkt> unit) {
  if (!unit) return -1;
  // Without the transmit's lock: connect registers with the socket reactor,
  // whose lock is held while the reactor's callbacks take this one.
  return connect(unit->address);
}

int32_t CVmTcpTransmit::write_bytes(const uint8_t* bytes, size_t n) {
  m_outgoing.append(reinterpret_cast<const char*>(bytes), n);
  return 0;
}

size_t CVmTcpTransmit::pending_input() const {
  std::lock_guard lock(m_mutex);
  return m_pending.m_data.size();
}

std::string CVmTcpTransmit::take_outgoing() { return std::exchange(m_outgoing, std::string()); }

void CVmTcpTransmit::on_io_complete(std::unique_ptr<CVmIoData> record) {
  if (!record) return;
  std::lock_guard lock(m_mutex);
  // A failed connection stays failed: later events must not revive it.
  if (m_status == kFailed) return;
  m_status = record->m_error != 0 ? kFailed : kUsable;
  if (record->m_operation != CVmIoData::kReceive || record->m_error != 0) return;
  const size_t n = std::min<size_t>(record->m_length, record->m_data.size());
  if (m_mode == Mode::kRaw) {
    CVmNode node;
    node.set_payload(reinterpret_cast<const uint8_t*>(record->m_data.data()), n);
    queue_received(std::move(node), n);
    return;
  }
  if (!m_protocol) {
    fail_input();
    return;
  }
  m_pending.m_data.append(record->m_data.data(), n);
  m_pending.m_length += static_cast<uint32_t>(n);
  if (m_handshake_seen == 0) parse_handshake();
  if (m_handshake_seen != 0 && m_status != kFailed) parse_frames();
  // Checked after parsing, so whole frames do not count, however many came at once; what counts is
  // input still waiting, such as an unfinished frame, a partly arrived piece or a handshake not
  // yet accepted.
  if (m_status != kFailed && m_pending.m_data.size() > kMaxPendingInput) fail_input();
}

// Queues one unit of the handshake type, or returns with m_pending untouched so that the next
// receive tries again with more bytes. If decode yields nothing usable, the raw bytes become the
// payload. data points into m_pending, so the erase has to come after its last use.
void CVmTcpTransmit::parse_handshake() {
  const auto* data = reinterpret_cast<const uint8_t*>(m_pending.m_data.data());
  const auto count = static_cast<int32_t>(m_pending.m_data.size());
  if (m_protocol->on_handshake(data, count) != 0) return; // incomplete or not (yet) acceptable
  const int32_t n = m_protocol->handshake_len();
  if (n <= 0 || n > count) return;
  CVmNode node;
  if (m_protocol->dialect() != IProtocol::kDialectP2m) {
    // These decoders copy a handshake only into a node preset to it.
    node.type = kTypeHandshake;
    node.set_payload_len(n);
  }
  const int32_t r = m_protocol->decode(node, data, n);
  if (r <= 0 || node.type != kTypeHandshake || node.payload().empty()) {
    // The peer layer judges the handshake from its bytes.
    node = CVmNode(kTypeHandshake);
    node.set_payload(data, static_cast<size_t>(n));
  }
  m_pending.m_data.erase(0, static_cast<size_t>(n));
  m_pending.m_length = static_cast<uint32_t>(m_pending.m_data.size());
  queue_received(std::move(node), static_cast<uint64_t>(n));
  m_handshake_seen = 1;
}

// Decodes from the front of m_pending until it is empty, broken or ends in an incomplete frame.
// data and count are taken anew in each round because the erase moves the remaining bytes.
void CVmTcpTransmit::parse_frames() {
  while (!m_pending.m_data.empty()) {
    const auto* data = reinterpret_cast<const uint8_t*>(m_pending.m_data.data());
    const auto count = static_cast<int32_t>(m_pending.m_data.size());
    CVmNode node;
    const int32_t r = m_protocol->decode(node, data, count);
    if (r == IProtocol::kBroken) {
      fail_input();
      return;
    }
    // Only the media-server dialect declares a piece before its data has
    // arrived; the other dialects deliver whole pieces like any frame.
    if ((node.type == kTypePiece || node.type == kTypeHeadPiece) && r > 0 &&
        m_protocol->dialect() == IProtocol::kDialectP2m) {
      if (!handle_ms_merge_data(node, r)) return;
      if (r >= count) return;
      continue;
    }
    if (r <= 0 || r > count) return; // wait for more bytes
    const auto length = static_cast<uint64_t>(std::max(node.payload_len(), 0));
    m_pending.m_data.erase(0, static_cast<size_t>(r));
    m_pending.m_length = static_cast<uint32_t>(m_pending.m_data.size());
    queue_received(std::move(node), length);
  }
}

// Delivers a piece in blocks of up to kBlockBytes while the rest is still arriving. The piece
// stays at the front of m_pending until complete, so each receive decodes the same header again,
// and m_block_progress tells how much payload is already queued. For a piece of two and a half
// blocks with one and a half present, one block is queued; once all is there, the second and the
// half follow and the piece is erased. Returns true only when the piece has left m_pending.
bool CVmTcpTransmit::handle_ms_merge_data(CVmNode& piece, int32_t consumed) {
  const uint32_t h = piece.type == kTypePiece ? kPieceHeaderBytes : kHeadPieceHeaderBytes;
  const int64_t p = piece.payload_len();
  if (p < 0 || static_cast<int64_t>(h) + p != consumed) {
    fail_input(); // a piece whose header and length disagree
    return false;
  }
  const auto payload = static_cast<uint32_t>(p);
  // A head piece with a negative word 0 is passed on as its three words alone; its payload is
  // waited for and dropped.
  if (piece.type == kTypeHeadPiece && static_cast<int32_t>(piece.w(0)) < 0) {
    if (m_pending.m_data.size() < h + payload) return false; // its bytes are still to come
    CVmNode node(kTypeHeadPiece);
    for (size_t k = 0; k < 3; ++k) node.set_w(k, piece.w(k));
    m_pending.m_data.erase(0, h + payload);
    m_pending.m_length = static_cast<uint32_t>(m_pending.m_data.size());
    m_block_progress = 0;
    queue_received(std::move(node), 0);
    return true;
  }
  // Signed, so that fewer bytes than a header would give a negative count instead of a huge one.
  const int64_t present = static_cast<int64_t>(m_pending.m_data.size()) - h;
  while (m_block_progress < payload && m_block_progress < present) {
    const uint32_t b = std::min(kBlockBytes, payload - m_block_progress);
    if (present < static_cast<int64_t>(m_block_progress) + b) break; // the rest of the block is still to come
    CVmNode node(piece.type);
    if (piece.type == kTypePiece) {
      node.set_w(0, piece.w(0));
      node.set_w(1, piece.w(1) + m_block_progress);
    } else {
      node.set_w(0, piece.w(0));
      node.set_w(1, piece.w(1));
      node.set_w(2, piece.w(2) + m_block_progress);
    }
    node.set_payload(reinterpret_cast<const uint8_t*>(m_pending.m_data.data()) + h + m_block_progress, b);
    queue_received(std::move(node), b);
    m_block_progress += b;
  }
  if (present >= static_cast<int64_t>(payload)) {
    m_pending.m_data.erase(0, h + payload);
    m_pending.m_length = static_cast<uint32_t>(m_pending.m_data.size());
    m_block_progress = 0;
    return true;
  }
  return false;
}

void CVmTcpTransmit::queue_received(CVmNode node, uint64_t length) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->operation = CVpPerIOPkt::kReceive;
  unit->length = length;
  unit->node = std::move(node);
  m_received.push_back(std::move(unit));
}

// Discards only the undecoded input; units already in m_received stay. The progress is reset
// because it refers to the piece just dropped.
void CVmTcpTransmit::fail_input() {
  m_status = kFailed;
  m_pending.reset();
  m_block_progress = 0;
}

// The unit leaves the queue before it is encoded, so one the dialect has no message for is dropped
// and cannot hold up those behind it. encode runs twice: first with a null buffer to learn the
// length, then to fill a frame of that size. Returns the number of bytes added to m_outgoing.
size_t CVmTcpTransmit::send_one() {
  if (m_send_queue.empty()) return 0;
  std::unique_ptr<CVpPerIOPkt> unit = std::move(m_send_queue.front());
  m_send_queue.pop_front();
  const CVmNode& node = unit->node;
  if (m_mode == Mode::kRaw || !m_protocol) {
    if (!node.payload().empty()) write_bytes(node.payload().data(), node.payload().size());
    return node.payload().size();
  }
  int32_t length = 0;
  m_protocol->encode(node, nullptr, length);
  if (length <= 0) return 0; // the dialect has no message for this type
  std::vector<uint8_t> frame(static_cast<size_t>(length));
  if (m_protocol->encode(node, frame.data(), length) <= 0) return 0;
  write_bytes(frame.data(), static_cast<size_t>(length));
  return static_cast<size_t>(length);
}
