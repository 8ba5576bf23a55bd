// The TCP transmit's byte-stream side without a socket: reads are fed as
// completions, writes collected from the outgoing bytes.

#include "kernel/netasio/CVmTcpTransmit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"

namespace tcp_transmit_test {

using Bytes = std::vector<uint8_t>;

// Replaces the socket side, so the transmit runs without a reactor. Socket calls are only counted
// or recorded, and write_bytes is left to the base class, so sent bytes gather in m_outgoing until
// a test calls take_outgoing. The using declarations pass the constructors through and open
// m_send_messages to the tests.
class FakeTransmit : public CVmTcpTransmit {
public:
  using CVmTcpTransmit::CVmTcpTransmit;
  void close_socket() override { ++m_closes; }
  uint32_t remote_ip() override { return 0; }
  int32_t after_send() override {
    ++m_after_send;
    return 0;
  }
  // Copies the address, because the unit that carried it is destroyed by build_active_session
  // before the test looks at it.
  int32_t connect(const sockaddr_in& address) override {
    m_connected_to = address;
    return m_connect_result;
  }
  int m_closes = 0;
  int m_after_send = 0;
  int32_t m_connect_result = 0;
  sockaddr_in m_connected_to{};
  using CVmTcpTransmit::m_send_messages;
};

// A small stand-in for the media-server dialect, enough to drive the block
// step: "P" + 4-byte big-endian data length + w0 + w1 (+ w2 for "Q"), padded
// to the piece header length, then the data; "M" + one length byte + body.
class FakeMsProtocol : public IProtocol {
public:
  // Works in two calls: a null or too small buffer gives -1 with the needed size in length, and a
  // second call with enough room writes the message. A body of 3 bytes needs 5.
  int32_t encode(const CVmNode& node, uint8_t* out, int32_t& length) override {
    const auto n = static_cast<int32_t>(node.payload().size()) + 2;
    if (out == nullptr || length < n) {
      length = n;
      return -1;
    }
    out[0] = 'M';
    out[1] = static_cast<uint8_t>(node.payload().size());
    std::copy(node.payload().begin(), node.payload().end(), out + 2);
    return n;
  }
  // Returns the bytes a message takes from the stream. For a piece that count includes data which
  // may not have arrived: 'P' with 40000 data bytes answers 40022 as soon as its 22 header bytes
  // are present. The transmit can therefore hand on blocks before the piece is complete.
  int32_t decode(CVmNode& node, const uint8_t* data, int32_t length) override {
    // Comes before the check of the first byte, so a lone unknown byte still asks for more input;
    // it takes two bytes to get kBroken.
    if (length < 2) return kNeedMore;
    if (data[0] == 'M') {
      if (length < 2 + data[1]) return kNeedMore;
      node.type = 1;
      node.set_payload(data + 2, data[1]);
      return 2 + data[1];
    }
    if (data[0] != 'P' && data[0] != 'Q') return kBroken;
    const int32_t head = data[0] == 'P' ? 22 : 26;
    if (length < head) return kNeedMore;
    auto be = [&](int at) {
      return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    node.type = data[0] == 'P' ? 7 : 237;
    // The words follow the kind byte and the length: w0 at offset 5, w1 at 9 and, for 'Q' only, w2
    // at 13.
    node.set_w(0, be(1 + 4));
    node.set_w(1, be(1 + 8));
    if (data[0] == 'Q') node.set_w(2, be(1 + 12));
    // Only the length is set here. The node gets no data bytes from the codec; cutting the data
    // into blocks is the transmit's part.
    node.set_payload_len(static_cast<int32_t>(be(1)));
    return head + static_cast<int32_t>(be(1));
  }
  int32_t dialect() const override { return kDialectP2m; }
  // Too few bytes and wrong bytes give the same -1, so the result does not tell a hopeless
  // handshake from an incomplete one. On success m_hs_len holds the 4 bytes the handshake took.
  int32_t on_handshake(const uint8_t* data, int32_t length) override {
    if (length < 4 || std::string(data, data + 4) != "HELO") return -1;
    m_hs_len = 4;
    return 0;
  }
  int32_t copy_payload(uint8_t*, int32_t, int32_t&, const uint8_t*, int32_t, uint32_t) override { return 0; }
};

void put_be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Builds a message as FakeMsProtocol::decode reads it. w2 is ignored for 'P'.
Bytes ms_piece(char kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t length) {
  Bytes b{static_cast<uint8_t>(kind)};
  put_be32(b, length);
  put_be32(b, w0);
  put_be32(b, w1);
  if (kind == 'Q') put_be32(b, w2);
  // Pads with zeros up to the data: the fields end at byte 13 for 'P' and at byte 17 for 'Q'.
  b.resize(kind == 'P' ? 22 : 26, 0);
  for (uint32_t k = 0; k < length; ++k) b.push_back(static_cast<uint8_t>(k * 7 + 1));
  return b;
}

Bytes p2p_handshake() {
  peer_id_t id;
  id.set_version(12).update_checksum();
  const uint8_t hash[20] = {1, 2, 3};
  vmp_handshake hs;
  hs.build(hash, 20, id.data(), 20, true, 0, 0, 7, vmp_handshake::kClientVersion);
  return {hs.data(), hs.data() + hs.size()};
}

// Encodes twice, first without a buffer to learn the size, then into a buffer of exactly that
// size.
Bytes p2p_frame(int32_t type, uint32_t w0) {
  CVmP2pProtocol codec;
  CVmNode node(type);
  node.set_w(0, w0);
  int32_t length = 0;
  codec.encode(node, nullptr, length);
  Bytes out(static_cast<size_t>(length));
  codec.encode(node, out.data(), length);
  return out;
}

// Delivers the bytes as one completed read. Parsing happens inside the call, so a test can check
// status and units right after it returns.
void feed(CVmTcpTransmit& t, const Bytes& bytes) {
  auto record = std::make_unique<CVmIoData>();
  record->m_operation = CVmIoData::kReceive;
  record->m_length = static_cast<uint32_t>(bytes.size());
  record->m_data.assign(bytes.begin(), bytes.end());
  t.on_io_complete(std::move(record));
}

// Reports an event that carries no data; error 0 is success and the tests pass -1 for a failure.
void complete(CVmTcpTransmit& t, uint32_t operation, int32_t error) {
  auto record = std::make_unique<CVmIoData>();
  record->m_operation = operation;
  record->m_error = error;
  t.on_io_complete(std::move(record));
}

// Takes what has been received since the last call, so each check sees new units only. Tests also
// call it just to discard the handshake's unit.
CVmPerHandlePkt::Units take(CVmTcpTransmit& t) {
  CVmPerHandlePkt::Units units;
  t.recv_pkt(units);
  return units;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(TcpTransmit, HandshakeThenFramesWholeSplitAndJoined) {
  FakeTransmit t(std::make_unique<CVmP2pProtocol>(), CVmTcpTransmit::Mode::kFramed);
  EXPECT_EQ(t.status(), CVmTcpTransmit::kNotConnected);
  const Bytes hs = p2p_handshake();
  const Bytes have = p2p_frame(4, 77);
  const Bytes interested = p2p_frame(2, 0);

  // The handshake in two reads counts only once whole.
  feed(t, Bytes(hs.begin(), hs.begin() + 50));
  EXPECT_TRUE(take(t).empty());
  // The first bytes received make the connection usable, with no connect completion and before the
  // handshake is whole.
  EXPECT_EQ(t.status(), CVmPerHandlePkt::kUsable);
  // Its rest, one whole frame and half of the next in the same read.
  feed(t, cat({Bytes(hs.begin() + 50, hs.end()), have, Bytes(interested.begin(), interested.begin() + 2)}));
  auto units = take(t);
  ASSERT_EQ(units.size(), 2u);
  // The handshake is handed on as a unit of its own, type 9, with its raw bytes as payload.
  EXPECT_EQ(units.front()->node.type, 9);
  EXPECT_EQ(units.front()->node.payload(), hs);
  EXPECT_EQ(units.front()->length, hs.size());
  EXPECT_EQ(units.back()->node.type, 4);
  EXPECT_EQ(units.back()->node.w(0), 77u);
  EXPECT_EQ(t.pending_input(), 2u);

  // The split frame's rest plus two frames in one read: three, in order.
  feed(t, cat({Bytes(interested.begin() + 2, interested.end()), have, interested}));
  units = take(t);
  ASSERT_EQ(units.size(), 3u);
  std::vector<int32_t> types;
  for (const auto& u : units) types.push_back(u->node.type);
  EXPECT_EQ(types, (std::vector<int32_t>{2, 4, 2}));
  EXPECT_EQ(t.pending_input(), 0u);

  // A frame the codec consumes without a node (an id it skips) is queued
  // too, as a node of type -1.
  Bytes skipped = p2p_frame(2, 0);
  // Bytes 0-3 are the frame's length, so byte 4 is the id. The length stays valid, which lets the
  // codec step over the frame and find the next one.
  skipped[4] = 0xFF;
  feed(t, cat({skipped, have}));
  units = take(t);
  types.clear();
  for (const auto& u : units) types.push_back(u->node.type);
  EXPECT_EQ(types, (std::vector<int32_t>{-1, 4}));
}

TEST(TcpTransmit, HostileInputFailsTheConnectionAndDropsItsBytes) {
  struct Case {
    const char* name;
    bool media_server; // the stand-in dialect, whose handshake must be "HELO"
    Bytes after_handshake; // empty: no handshake first
    Bytes bytes;
  };
  Bytes oversized;
  put_be32(oversized, 0x7FFFFFF0u);
  oversized.push_back(36);
  const Bytes junk(CVmTcpTransmit::kMaxPendingInput + 1, 'A');
  // The length field does not count its own 4 bytes, so kMaxFrame - 3 declares a frame of
  // kMaxFrame + 1 bytes. Only 5 bytes are fed: the declared length alone must fail the connection,
  // without waiting for the body.
  Bytes just_over;
  put_be32(just_over, CVmP2pProtocol::kMaxFrame - 3);
  just_over.push_back(36);
  const Case cases[] = {
      {"oversized frame length", false, p2p_handshake(), oversized},
      {"frame one byte past the largest", false, p2p_handshake(), just_over},
      {"endless bytes that never make a handshake", true, {}, junk},
      {"a frame the dialect calls broken", true, {'H', 'E', 'L', 'O'}, {'Z', 'Z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<IProtocol> codec;
    if (c.media_server) {
      codec = std::make_unique<FakeMsProtocol>();
    } else {
      codec = std::make_unique<CVmP2pProtocol>();
    }
    FakeTransmit t(std::move(codec), CVmTcpTransmit::Mode::kFramed);
    if (!c.after_handshake.empty()) feed(t, c.after_handshake);
    // Discards the handshake's unit, so the emptiness checked below concerns the bad bytes alone.
    take(t);
    feed(t, c.bytes);
    EXPECT_EQ(t.status(), CVmPerHandlePkt::kFailed);
    EXPECT_TRUE(take(t).empty());
    EXPECT_EQ(t.pending_input(), 0u);
    // A later read does not make the connection usable again.
    feed(t, p2p_frame(2, 0));
    EXPECT_EQ(t.status(), CVmPerHandlePkt::kFailed);
    EXPECT_TRUE(take(t).empty());
  }
}

TEST(TcpTransmit, MediaServerPieceLeavesInBlocksAsItArrives) {
  const Bytes piece = ms_piece('P', 5, 1000, 0, 40000);
  // Runs once with the whole piece of 40022 bytes in one read and once in reads of 1000 bytes; the
  // blocks must come out the same.
  for (const size_t chunk : {piece.size(), size_t{1000}}) {
    SCOPED_TRACE(chunk);
    FakeTransmit t(std::make_unique<FakeMsProtocol>(), CVmTcpTransmit::Mode::kFramed);
    feed(t, {'H', 'E', 'L', 'O'});
    ASSERT_EQ(take(t).size(), 1u);
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> offsets;
    Bytes data;
    // The short message behind the piece shows that parsing resumes exactly where the data ends.
    const Bytes stream = cat({piece, Bytes{'M', 1, 'x'}});
    for (size_t at = 0; at < stream.size(); at += chunk) {
      feed(t, Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk)));
      for (auto& u : take(t)) {
        if (u->node.type != 7) {
          EXPECT_EQ(u->node.type, 1);
          continue;
        }
        // Each block is handed on once all its bytes are present.
        EXPECT_LE(22 + u->node.w(1) - 1000 + u->node.payload().size(), at + chunk);
        EXPECT_EQ(u->node.w(0), 5u);
        sizes.push_back(static_cast<uint32_t>(u->length));
        offsets.push_back(u->node.w(1));
        data.insert(data.end(), u->node.payload().begin(), u->node.payload().end());
      }
    }
    // 40000 bytes make two full blocks of 16384 and a rest of 7232; the unit's length counts data
    // without the header.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16384, 16384, 7232}));
    // w1 moves on by the data already handed out: 1000, then 1000 + 16384 = 17384, then 33768.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{1000, 17384, 33768}));
    EXPECT_EQ(data, Bytes(piece.begin() + 22, piece.end()));
    EXPECT_EQ(t.pending_input(), 0u);
    EXPECT_EQ(t.status(), CVmPerHandlePkt::kUsable);
  }
}

TEST(TcpTransmit, HeadPieceAdvancesItsThirdWordAndAFailedOneComesAlone) {
  FakeTransmit t(std::make_unique<FakeMsProtocol>(), CVmTcpTransmit::Mode::kFramed);
  feed(t, {'H', 'E', 'L', 'O'});
  take(t);
  // The first piece has w0 0xFFFFFFFF and must give one unit without payload. Its 8 data bytes
  // still have to be consumed, or the second piece would not be found.
  feed(t, cat({ms_piece('Q', 0xFFFFFFFFu, 3, 9, 8), ms_piece('Q', 2, 3, 100, 20000)}));
  auto units = take(t);
  ASSERT_EQ(units.size(), 3u);
  auto it = units.begin();
  EXPECT_EQ((*it)->node.type, 237);
  EXPECT_TRUE((*it)->node.payload().empty());
  EXPECT_EQ((*it)->node.w(2), 9u);
  ++it;
  EXPECT_EQ((*it)->node.w(2), 100u);
  EXPECT_EQ((*it)->length, 16384u);
  ++it;
  // For type 237 the word that advances is w2, here from 100 to 16484; the second block holds the
  // remaining 3616 bytes.
  EXPECT_EQ((*it)->node.w(2), 100u + 16384u);
  EXPECT_EQ((*it)->length, 20000u - 16384u);
}

// Gives the expected wire bytes in the type take_outgoing returns. The size is passed because a
// frame contains zero bytes.
std::string p2p_text(uint32_t w0) {
  const Bytes frame = p2p_frame(4, w0);
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

TEST(TcpTransmit, SendsOneQueuedMessagePerExecuteOnlyOnceUsable) {
  FakeTransmit t(std::make_unique<CVmP2pProtocol>(), CVmTcpTransmit::Mode::kFramed);
  // Queues one message for each number from first to last inclusive, with the number in w0 so that
  // order can be checked.
  auto queue = [&t](uint32_t first, uint32_t last) {
    for (uint32_t k = first; k <= last; ++k) {
      auto unit = std::make_unique<CVpPerIOPkt>();
      unit->node.type = 4;
      unit->node.set_w(0, k);
      t.send_pkt(std::move(unit));
    }
  };
  queue(1, 2);
  // Before the connection is usable, execute neither writes nor calls after_send, and both
  // messages stay queued.
  EXPECT_EQ(t.execute(), CVmTcpTransmit::kNotConnected);
  EXPECT_TRUE(t.take_outgoing().empty());
  EXPECT_EQ(t.m_after_send, 0);

  auto connect = std::make_unique<CVpPerIOPkt>();
  connect->address.sin_port = htons(6699);
  EXPECT_EQ(t.build_active_session(std::move(connect)), 0);
  EXPECT_EQ(t.m_connected_to.sin_port, htons(6699));
  complete(t, CVmIoData::kConnect, 0);
  // One message per call, in order.
  EXPECT_EQ(t.execute(), CVmPerHandlePkt::kUsable);
  EXPECT_EQ(t.take_outgoing(), p2p_text(1));
  EXPECT_EQ(t.queued_to_send(), 1u);
  EXPECT_EQ(t.execute(), CVmPerHandlePkt::kUsable);
  EXPECT_EQ(t.take_outgoing(), p2p_text(2));
  EXPECT_EQ(t.queued_to_send(), 0u);
  // Counts just the two calls that ran while usable; the first execute added nothing.
  EXPECT_EQ(t.m_after_send, 2);

  // The setting "tcp_send_messages" raises the count.
  t.m_send_messages = 2;
  queue(10, 14);
  // Five messages at two per call leave as 2, 2 and 1: the setting is an upper bound, and a
  // shorter queue is simply emptied.
  for (const std::string& expected : {p2p_text(10) + p2p_text(11), p2p_text(12) + p2p_text(13),
                                      p2p_text(14)}) {
    t.execute();
    EXPECT_EQ(t.take_outgoing(), expected);
  }
  EXPECT_EQ(t.queued_to_send(), 0u);

  // A failed send ends it; nothing more leaves.
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->node.type = 2;
  t.send_pkt(std::move(unit));
  complete(t, CVmIoData::kSend, -1);
  EXPECT_EQ(t.execute(), CVmPerHandlePkt::kFailed);
  EXPECT_TRUE(t.take_outgoing().empty());
}

TEST(TcpTransmit, RawModePassesBytesBothWays) {
  FakeTransmit t(nullptr, CVmTcpTransmit::Mode::kRaw);
  feed(t, {'G', 'E', 'T'});
  feed(t, {'/'});
  auto units = take(t);
  // Without a protocol there is no handshake and no joining: each read becomes one unit of type
  // -1.
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units.front()->node.type, -1);
  EXPECT_EQ(units.front()->node.payload(), (Bytes{'G', 'E', 'T'}));
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->node.set_payload(Bytes{'o', 'k'});
  t.send_pkt(std::move(unit));
  t.execute();
  // The payload leaves as it is, with no framing added.
  EXPECT_EQ(t.take_outgoing(), "ok");
  // The peer closed: status -1.
  complete(t, CVmIoData::kReceive, -1);
  EXPECT_EQ(t.status(), CVmPerHandlePkt::kFailed);
}

} // namespace tcp_transmit_test
