// The live messages of the client peer: live haves, window updates and
// do-not-haves, the chunk-information exchange and the remote's live chunk
// picture, checked on the wire bytes of the peer dialect.

#include <gtest/gtest.h>

#include <cstdio>

#include "kernel/Peer/CVmPeerImp.h"
#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"

namespace peer_live_test {

peer_id_t traits_id(uint16_t version) {
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  peer_id_t id;
  id.set_mac(mac, 6).apply_random(1000, 2000, true, false).set_flag4(true).set_version(version).update_checksum();
  return id;
}

std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    out += buf;
  }
  return out;
}

std::string wire(const CVmNode& node) {
  CVmP2pProtocol codec;
  int32_t length = 0;
  codec.encode(node, nullptr, length);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  codec.encode(node, bytes.data(), length);
  return hex(bytes.data(), bytes.size());
}

// A task that knows chunk information of a few chunks.
class LiveTask : public FakePeerTask {
public:
  LiveTask() : FakePeerTask(100) { kind = 4; }
  std::list<ChunkInfo> known; // answered for any request
  uint32_t base_time = 0;
  std::vector<std::pair<std::list<ChunkInfo>, int32_t>> stored;
  int asked = 0;

  void chunk_infos(std::list<ChunkInfo>& out, uint32_t&, uint32_t&, uint32_t& base) override {
    ++asked;
    out = known;
    base = base_time;
  }
  void store_chunk_infos(const std::list<ChunkInfo>& infos, int32_t link) override { stored.emplace_back(infos, link); }
  // Chunks 1000 (whole) and 1002 (piece 1 of 3) of an 8-chunk window.
  std::vector<bool> need_real; // as asked
  bool empty_window = false;   // no chunk of the window held: the grid answers false
  bool live_bitfield(task_slide_info& window, std::vector<uint8_t>& bytes, bool real) override {
    need_real.push_back(real);
    window.win_start = 1000;
    window.win_len = 8;
    if (empty_window) {
      bytes.clear();
      return false;
    }
    bytes = {0x80, 0x00, 0x02, 0x03, 0x40};
    return true;
  }
};

ChunkInfo chunk(uint32_t index, uint32_t utc, uint32_t size, uint16_t duration) {
  ChunkInfo c;
  c.chunk_idx = index;
  c.chunk_start_utc = utc;
  c.chunk_size = size;
  c.chunk_duration = duration;
  return c;
}

class PeerLiveTest : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }

  std::shared_ptr<CVmPeerImp> make(int32_t mode = IVmPeer::kModePassive) {
    auto peer = std::make_shared<CVmPeerImp>(mode);
    VP_PEER_LINK_NODE node;
    node.peer.id = traits_id(12);
    node.peer.public_ip = 0x0A000001;
    node.peer.tcp_port = 6699;
    peer->check_prefile(node);
    peer->attach(&m_task);
    peer->set_per_handle_pkt(m_wire.first);
    return peer;
  }
  void handshake(CVmPeerImp& peer) {
    vmp_handshake hs;
    const peer_id_t id = traits_id(12);
    const uint8_t hash[20] = {};
    hs.build(hash, 20, id.data(), 20, true, 0, 0, 7, 10);
    ASSERT_EQ(0, peer.on_handshake_received(hs.data(), static_cast<int32_t>(hs.size())));
  }
  static std::vector<std::string> queued(const CVmPeerImp& peer, int32_t type) {
    std::vector<std::string> out;
    for (const CVmNode& node : peer.send_queue())
      if (node.type == type) out.push_back(wire(node));
    return out;
  }
  static CVmNode message(int32_t type, std::initializer_list<uint32_t> words) {
    CVmNode node(type);
    size_t i = 0;
    for (uint32_t w : words) node.set_w(i++, w);
    return node;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 100000};
  VM::ScopedClock m_scoped{m_clock};
  std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> m_wire = LoopTransport::make_pair();
  LiveTask m_task;
};

TEST_F(PeerLiveTest, LiveSendersWireBytes) {
  auto peer = make(IVmPeer::kModeActive);
  peer->send_live_have(9, 3, 16); // chunk 9, piece 3 of 16: count first on the wire
  peer->send_window_update(1, 2, 12, 1);
  peer->send_live_donothave(77); // our handshake not sent yet: nothing
  EXPECT_EQ((std::vector<std::string>{"00000009C2000000090010" "0003"}), queued(*peer, peer_msg::kLiveHave));
  EXPECT_EQ((std::vector<std::string>{"0000000CC50000000100000002000C01"}), queued(*peer, peer_msg::kWindowUpdate));
  EXPECT_TRUE(queued(*peer, peer_msg::kLiveDoNotHave).empty());
  peer->send_handshake();
  peer->send_live_donothave(77);
  EXPECT_EQ((std::vector<std::string>{"00000005C60000004D"}), queued(*peer, peer_msg::kLiveDoNotHave));
}

TEST_F(PeerLiveTest, ChunkInfoAnswerRecords) {
  auto peer = make();
  handshake(*peer);
  m_task.base_time = 1400000000;
  m_task.known = {chunk(1000, 1400000050, 700000, 4), chunk(1001, 1400000052, 0x01020304, 2),
                  chunk(1002, 1400000054, 5, 65535)};
  CVmNode request = message(peer_msg::kChunkInfoRequest, {1000, 0, 12});
  peer->on_message(request);
  const auto answers = queued(*peer, peer_msg::kChunkInfoResponse);
  ASSERT_EQ(1u, answers.size());
  // Header: start 1000, base time, length 12; then 3 records of 10 bytes.
  EXPECT_EQ("00000029C8" "000003E8" "53724E00" "000C"
            "0000" "0032" "000AAE60" "0004"
            "0001" "0034" "01020304" "0002"
            "0002" "0036" "00000005" "FFFF",
            answers[0]);
  EXPECT_TRUE(peer->chunk_queue().empty());
}

TEST_F(PeerLiveTest, UnanswerableRequestsAreSavedRenewedAndExpire) {
  auto peer = make();
  handshake(*peer);
  for (int i = 0; i < 3; ++i) {
    CVmNode request = message(peer_msg::kChunkInfoRequest, {500, 0, 20});
    peer->on_message(request);
    m_clock.advance(1000);
  }
  ASSERT_EQ(1u, peer->chunk_queue().size());
  const int32_t last = peer->chunk_queue().front().stamp_ms;
  EXPECT_EQ(static_cast<int32_t>(now_ms() - 1000), last);

  // 21,999 ms after the last ask it is tried again (still nothing to say).
  m_clock.advance(21999 - 1000);
  peer->process_chunkinfo_queue();
  EXPECT_EQ(1u, peer->chunk_queue().size());
  // Once the task knows the range, one answer per step.
  CVmNode other = message(peer_msg::kChunkInfoRequest, {600, 0, 5});
  peer->on_message(other);
  m_task.known = {chunk(500, 0, 1, 1)};
  peer->process_chunkinfo_queue();
  EXPECT_EQ(1u, peer->chunk_queue().size());
  EXPECT_EQ(1u, queued(*peer, peer_msg::kChunkInfoResponse).size());

  // The request of 600 expires 22,001 ms after it was saved.
  m_task.known.clear();
  m_clock.advance(22001);
  peer->process_chunkinfo_queue();
  EXPECT_TRUE(peer->chunk_queue().empty());
}

TEST_F(PeerLiveTest, ChunkInfoAnswerIsDecodedAndHandedToTheTask) {
  auto peer = make();
  handshake(*peer);
  m_task.base_time = 7;
  CVmNode answer = message(peer_msg::kChunkInfoResponse, {1000, 1400000000, 3});
  const std::vector<uint8_t> records = {0x00, 0x00, 0x00, 0x32, 0x00, 0x0A, 0xAE, 0x60, 0x00, 0x04,
                                        0x00, 0x02, 0x00, 0x36, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF,
                                        0x00, 0x03, 0x00}; // a cut-off third record
  answer.set_payload(records.data(), records.size());
  peer->on_message(answer);
  ASSERT_EQ(1u, m_task.stored.size());
  const auto& infos = m_task.stored[0].first;
  ASSERT_EQ(2u, infos.size());
  EXPECT_EQ(1000u, infos.front().chunk_idx);
  EXPECT_EQ(1400000050u, infos.front().chunk_start_utc);
  EXPECT_EQ(700000u, infos.front().chunk_size);
  EXPECT_EQ(4, infos.front().chunk_duration);
  EXPECT_EQ(1002u, infos.back().chunk_idx);
  EXPECT_EQ(65535, infos.back().chunk_duration);
  EXPECT_EQ(IVmPeer::kLinkTcp, m_task.stored[0].second);

  CVmNode empty = message(peer_msg::kChunkInfoResponse, {1000, 0, 0});
  peer->on_message(empty);
  EXPECT_EQ(1u, m_task.stored.size());
}

TEST_F(PeerLiveTest, RemoteLiveChunkPictureFollowsItsMessages) {
  auto peer = make();
  handshake(*peer);
  CVmNode bits = message(peer_msg::kLiveBitfield, {1000, 8});
  const uint8_t payload[] = {0x80, 0x00, 0x02, 0x03, 0x40};
  bits.set_payload(payload, sizeof payload);
  peer->on_message(bits);
  EXPECT_TRUE(peer->has_chunk(1000));
  EXPECT_FALSE(peer->has_chunk(1001));
  ASSERT_NE(nullptr, peer->chunk_bitfield(1002));
  EXPECT_TRUE(peer->has_chunk_piece(1002, 1));

  CVmNode have = message(peer_msg::kLiveHave, {1002, 0x00000003}); // count 3, piece 0
  peer->on_message(have);
  have = message(peer_msg::kLiveHave, {1002, 0x00020003});
  peer->on_message(have);
  EXPECT_TRUE(peer->has_chunk(1002));
  EXPECT_EQ(nullptr, peer->chunk_bitfield(1002));

  // A window update drops only what lies wholly below the new start: the
  // eight chunks the bitfield brought go together.
  CVmNode update = message(peer_msg::kWindowUpdate, {1001, 1005, 0x0000000C});
  peer->on_message(update);
  EXPECT_TRUE(peer->has_chunk(1000));
  EXPECT_TRUE(peer->has_chunk(1002));
  update = message(peer_msg::kWindowUpdate, {1008, 1010, 0x0000000C});
  peer->on_message(update);
  EXPECT_FALSE(peer->has_chunk(1000));
  EXPECT_FALSE(peer->has_chunk(1002));
}

// The live bitfield goes out after the handshakes and again only when a
// window update asks for it; the remote's picture read from it is ours.
TEST_F(PeerLiveTest, LiveBitfieldAfterTheHandshakeAndOnAWindowUpdateThatAsks) {
  auto peer = make();
  handshake(*peer);
  const std::string bits = "0000000CC1000003E800088000020340";
  EXPECT_EQ(std::vector<std::string>{bits}, queued(*peer, peer_msg::kLiveBitfield));
  CVmNode clear = message(peer_msg::kWindowUpdate, {1000, 1001, 0x00000008});
  peer->on_message(clear);
  EXPECT_EQ(1u, queued(*peer, peer_msg::kLiveBitfield).size());
  CVmNode asks = message(peer_msg::kWindowUpdate, {1000, 1001, 0x00010008});
  peer->on_message(asks);
  EXPECT_EQ((std::vector<std::string>{bits, bits}), queued(*peer, peer_msg::kLiveBitfield));
  // The grid is asked with the remote's need-real-bitfield flag: clear from
  // its handshake (an older remote announces no window), set by the update.
  EXPECT_EQ((std::vector<bool>{false, true}), m_task.need_real);

  auto remote = make();
  handshake(*remote);
  CVmNode bitfield = message(peer_msg::kLiveBitfield, {1000, 8});
  const uint8_t payload[] = {0x80, 0x00, 0x02, 0x03, 0x40};
  bitfield.set_payload(payload, sizeof payload);
  ASSERT_EQ(bits, wire(bitfield)); // the message sent is the one read here
  remote->on_message(bitfield);
  EXPECT_TRUE(remote->has_chunk(1000));
  EXPECT_FALSE(remote->has_chunk(1002));
  EXPECT_TRUE(remote->has_chunk_piece(1002, 1));
  EXPECT_FALSE(remote->has_chunk_piece(1002, 0));
}

// A window with nothing held still goes out: the remote learns the window
// even though no bit is set.
TEST_F(PeerLiveTest, LiveBitfieldOfAnEmptyWindowIsStillSent) {
  m_task.empty_window = true;
  auto peer = make();
  handshake(*peer);
  EXPECT_EQ(std::vector<std::string>{"00000007C1000003E80008"}, queued(*peer, peer_msg::kLiveBitfield));
}

TEST_F(PeerLiveTest, DoNotHaveMessages) {
  auto peer = make();
  handshake(*peer);
  CVmNode whole = message(peer_msg::kLiveHave, {40, 0x00000001});
  peer->on_message(whole);
  ASSERT_TRUE(peer->has_chunk(40));
  CVmNode r1 = message(peer_msg::kRequest, {40, 16384, 16384});
  peer->send_node(std::move(r1));
  CVmNode r2 = message(peer_msg::kRequest, {41, 0, 16384});
  peer->send_node(std::move(r2));

  CVmNode unrelated = message(peer_msg::kLiveDoNotHave, {39});
  peer->on_message(unrelated);
  EXPECT_TRUE(m_task.returned.empty());

  CVmNode dnh = message(peer_msg::kLiveDoNotHave, {40});
  peer->on_message(dnh);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{40, 16384}}), m_task.returned);
  EXPECT_FALSE(peer->has_chunk(40));
  EXPECT_EQ(2, std::count_if(peer->send_queue().begin(), peer->send_queue().end(),
                             [](const CVmNode& n) { return n.type == peer_msg::kRequest; }));
  EXPECT_EQ(0, peer->free_request_slots()); // no new requests for a second

  CVmNode piece = message(peer_msg::kDoNotHavePiece, {41, 0});
  peer->on_message(piece);
  EXPECT_EQ(2u, m_task.returned.size());
  EXPECT_EQ(1, std::count_if(peer->send_queue().begin(), peer->send_queue().end(),
                             [](const CVmNode& n) { return n.type == peer_msg::kRequest; }));
  EXPECT_EQ(10, m_wire.first->sent_types.empty() ? -1 : m_wire.first->sent_types.back());
}

} // namespace peer_live_test
