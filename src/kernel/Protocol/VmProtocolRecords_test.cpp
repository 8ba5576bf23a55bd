// The records that travel inside peer messages: instant info, have-range,
// peer exchange, peer entries, MP4 head records, connect candidates, the
// chunk-information request record and the codec factory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/Protocol/CVmChunkInfoReq.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmPeerExchangeMsg.h"
#include "kernel/Protocol/IVmRequestPeer.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/Protocol/VmMp4HeadRecord.h"
#include "kernel/Protocol/VmProtocolFactory.h"
#include "kernel/Protocol/vmp_instant_info.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/VmConfig.h"

namespace protocol_records_test {

using Bytes = std::vector<uint8_t>;

// The inputs sit around the caps and divisors: in the expected bytes 300 and 1000 become 255, 8192
// in units of 4096 becomes 2, 8191 in units of 8192 becomes 0, and 2097152 / 8192 = 256 is held at
// 255.
TEST(InstantInfo, FieldsAndCaps) {
  vmp_instant_info info(0);
  info.set_seed_and_uploaders(3, 300);
  info.set_task_counts(2, 1, 1000, 4, 5, 7);
  info.set_tail(1, 1);
  info.set_rates(4096 * 300, 8192, 8191, 2097152, 16384);
  const Bytes expect = {0, 0, 0, 36, 224, 0, 0, 0, 255, 2, 3, 255, 0, 255, 2, 2, 1, 255, 4, 5, 1, 1, 1, 0};
  EXPECT_EQ(expect, Bytes(info.data(), info.data() + 24));
  EXPECT_EQ(Bytes(20, 0), Bytes(info.data() + 24, info.data() + 44));
  vmp_instant_info got;
  // The length given is larger than the 44 bytes compared below, which must still arrive
  // unchanged.
  got.assign(info.data(), 100);
  EXPECT_EQ(0, std::memcmp(got.data(), info.data(), 44));
}

// Download rates travel in units of 8192 and upload rates in units of 4096. 65536 is stored as 8
// and reads back exactly, while 2097152 and 1048576 both divide to 256 and come back as 255 units.
TEST(HaveRange, VectorAndRates) {
  uint8_t rec[16];
  // The filler makes a byte that the setters fail to write show up, including those expected to be
  // zero.
  std::memset(rec, 0xEE, sizeof rec);
  VM::set_range_header(rec, 100, 50);
  VM::set_range_rates(rec, 65536, 0);
  const Bytes expect = {0, 0, 0, 8, 0xB5, 8, 0, 0, 0, 0, 0, 100, 0, 0, 0, 50};
  EXPECT_EQ(expect, Bytes(rec, rec + 16));
  EXPECT_EQ(65536u, VM::range_download_rate(rec));
  VM::set_range_rates(rec, 2097152, 1048576);
  EXPECT_EQ(255u * 8192, VM::range_download_rate(rec));
  EXPECT_EQ(255u * 4096, VM::range_upload_rate(rec));
}

// Builds a peer whose addresses and ports vary with n, so that neighbouring entries differ. An
// even n is a media server, which the sample(2) checks below depend on.
peer_node sample(uint32_t n) {
  peer_node p;
  p.id.set_flag5(n % 2 == 0);
  p.public_ip = 0x0A000000 + n;
  p.local_ip = 0xC0A80000 + n;
  p.tcp_port = static_cast<uint16_t>(6000 + n);
  p.udp_port = static_cast<uint16_t>(7000 + n);
  p.nat_type = 3;
  p.location = 0x01020304;
  return p;
}

TEST(PeerNode, WireFormHasItsByteOrders) {
  uint8_t wire[40];
  sample(1).to_wire(wire);
  // The two ports show the mixed byte orders: TCP 6001 is 0x1771 and goes low byte first, UDP 7001
  // is 0x1B59 and goes high byte first.
  const Bytes tail = {0x01, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xA8, 0xC0, 0x71, 0x17, 0x1B, 0x59,
                      0x03, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(tail, Bytes(wire + 20, wire + 40));
  EXPECT_EQ(sample(1), peer_node::from_wire(wire));
  // Default entry: mark 40202 at byte 16, everything else zero.
  peer_node blank;
  blank.to_wire(wire);
  Bytes expect(40, 0);
  // 40202 is 0x9D0A, stored low byte first.
  expect[16] = 0x0A;
  expect[17] = 0x9D;
  EXPECT_EQ(expect, Bytes(wire, wire + 40));
}

TEST(PeerNode, InfoFromNodeAndLinkDefaults) {
  peer_info info;
  // A rate is set beforehand so that the assignment has something to clear; without it the zero
  // sum below would prove little.
  info.download_rate = 5;
  info = peer_info(sample(2));
  EXPECT_EQ(0u, info.link_type + info.max_download_rate + info.download_rate + info.max_upload_rate + info.upload_rate);
  EXPECT_TRUE(info.peer_is_super_node());
  info.set_peer_super_node(false);
  EXPECT_FALSE(info.peer_is_super_node());
  const VP_PEER_LINK_NODE link;
  EXPECT_EQ(VP_PEER_LINK_NODE::kReady, link.state);
  EXPECT_EQ(4, link.attempts);
  EXPECT_EQ(0, link.source);
  const link_node_with_ih request;
  EXPECT_EQ(1u, request.add);
  EXPECT_EQ(0u, request.link_kind);
}

TEST(PeerExchange, BuildsAndParses) {
  const std::vector<peer_node> peers = {sample(1), sample(2), sample(3)};
  const CVmPeerExchangeMsg msg(peers);
  const Bytes& b = msg.bytes();
  // An 8-byte header and three entries of 40 bytes make 128. The length field holds 124 because it
  // leaves out its own four bytes.
  ASSERT_EQ(128u, b.size());
  EXPECT_EQ((Bytes{0, 0, 0, 124, 183, 0, 0, 0}), Bytes(b.begin(), b.begin() + 8));
  EXPECT_EQ(3u, msg.entry_count());
  EXPECT_TRUE(CVmPeerExchangeMsg::is_complete(b.data(), b.size()));
  EXPECT_EQ(128u, CVmPeerExchangeMsg::wire_size(b.data(), b.size()));
  EXPECT_EQ(peers, CVmPeerExchangeMsg::parse(b.data(), b.size()));
  EXPECT_EQ(sample(2), msg.entry(1));

  // Anything but an exact, whole message yields nothing.
  EXPECT_TRUE(CVmPeerExchangeMsg::parse(b.data(), 127).empty());
  Bytes longer = b;
  longer.push_back(0);
  EXPECT_TRUE(CVmPeerExchangeMsg::parse(longer.data(), longer.size()).empty());
  Bytes lying = b;
  lying[3] = 200; // announces more entries than it holds
  EXPECT_TRUE(CVmPeerExchangeMsg::parse(lying.data(), lying.size()).empty());
  // The length field now promises 204 bytes, room for four entries, but the count stays within the
  // three that the 128 bytes hold.
  EXPECT_EQ(3u, CVmPeerExchangeMsg::entry_count(lying.data(), lying.size()));
  Bytes ragged(b.begin(), b.begin() + 67); // complete by its length field, but not whole entries
  // 63 plus the length field's own 4 bytes is 67, so the message counts as complete; past the
  // header that leaves 59 bytes, one entry and 19 bytes over.
  ragged[3] = 63;
  EXPECT_TRUE(CVmPeerExchangeMsg::is_complete(ragged.data(), ragged.size()));
  EXPECT_TRUE(CVmPeerExchangeMsg::parse(ragged.data(), ragged.size()).empty());
  // Seven bytes are less than a header, so there is nothing to count.
  EXPECT_EQ(0u, CVmPeerExchangeMsg::entry_count(b.data(), 7));
  const CVmPeerExchangeMsg none(0u);
  EXPECT_EQ(8u, none.bytes().size());
  EXPECT_TRUE(CVmPeerExchangeMsg::is_complete(none.bytes().data(), 8));
}

TEST(Mp4HeadRecord, WireForm) {
  // The initialisers run opposite to the wire: compressed length, length, then offset. The first
  // record therefore starts on the wire with its offset and ends with 100.
  const std::vector<MP4HeadInfo> heads = {{100, 200, 0x0000000100000002ULL}, {1, 2, 3}};
  const Bytes wire = VM::pack_mp4_heads(heads);
  ASSERT_EQ(32u, wire.size());
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 200, 0, 0, 0, 100}), Bytes(wire.begin(), wire.begin() + 16));
  EXPECT_EQ(heads, VM::parse_mp4_heads(wire.data(), wire.size(), 2));
  EXPECT_EQ(1u, VM::parse_mp4_heads(wire.data(), wire.size(), 1).size());
  EXPECT_EQ(1u, VM::parse_mp4_heads(wire.data(), 31, 5).size()); // never past the bytes
}

// A peer that differs from others only by address and by the media-server flag; the remaining
// answers are fixed, so the request record's decisions in the next test rest on those two.
class FakePeer : public IVmRequestPeer {
public:
  explicit FakePeer(bool super) : m_super(super) {}
  int32_t send_node(CVmNode&&) override { return 0; }
  void cancel_request(int32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
  bool is_super_node() const override { return m_super; }
  bool is_hm_peer() const override { return false; }
  bool is_live() const override { return true; }

private:
  bool m_super;
};

TEST(ChunkInfoReq, WhoIsAskedWhen) {
  // Time moves only through advance(), which lets the test stand on either side of the 3000 ms
  // wait exactly.
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 5000);
  VM::ScopedClock scoped(clock);
  CVmChunkInfoReq req;
  FakePeer a(false), b(false), c(false), server(true), server2(true);
  EXPECT_TRUE(req.need_request(&a));
  req.add_peer(&a);
  // A peer already asked is not asked again, and another ordinary peer has to wait, while a media
  // server may be asked at once.
  EXPECT_FALSE(req.need_request(&a));
  EXPECT_FALSE(req.need_request(&b));
  EXPECT_TRUE(req.need_request(&server));
  req.add_peer(&server);
  EXPECT_FALSE(req.need_request(&server));
  // One media server having been asked does not hold back a different one.
  EXPECT_TRUE(req.need_request(&server2));
  clock.advance(2999);
  EXPECT_FALSE(req.need_request(&b));
  // The peers were added at 5000, so 7999 is still too early and 8000 is the first moment at which
  // b qualifies.
  clock.advance(1);
  EXPECT_TRUE(req.need_request(&b));
  req.add_peer(&b);
  EXPECT_FALSE(req.need_request(&c)); // two ordinary peers asked: no third
  // Ordinary peers and media servers are counted apart: a and b here, the one server below.
  EXPECT_EQ(2u, req.peers_asked);
  EXPECT_EQ(1u, req.super_asked);
  req.start = 10;
  req.reset();
  EXPECT_EQ(0u, req.start);
  // reset() also forgets who was asked, so a qualifies again without any wait.
  EXPECT_TRUE(req.need_request(&a));
  EXPECT_FALSE(req.need_request(nullptr));
}

// Traits ids: version word at bytes 6..7; a valid check word makes the
// version readable.
VM::peer id_with(uint16_t version, bool super) {
  peer_id_t id;
  // The check word is updated last, after the version and flag are in place, so that the version
  // can be read back.
  id.set_version(version).set_flag5(super).update_checksum();
  return id.as_peer();
}

TEST(ProtocolFactory, DialectByPeerId) {
  // Version 10 alone would select the own dialect; the flag takes precedence.
  EXPECT_EQ(IProtocol::kDialectP2m, create_protocol(id_with(10, true))->dialect());
  EXPECT_EQ(IProtocol::kDialectP2p, create_protocol(id_with(5, false))->dialect());
  // Version 4 is just below the limit of 5 that the line above meets.
  EXPECT_EQ(IProtocol::kDialectBt, create_protocol(id_with(4, false))->dialect());
  EXPECT_EQ(IProtocol::kDialectBt, create_protocol(VM::peer())->dialect());
}

// The switch is read once per process, when the first protocol is made: the
// case runs in a fresh process (the "threadsafe" death-test style executes the
// program again for it), so that neither it nor the case above sees the
// other's reading whatever the order, or when the program is run twice over.
TEST(ProtocolFactorySwitchedOff, MediaServerDialectSwitchedOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 when the flagged id, with the switch off, falls
  // through to the version test and gets the own dialect.
  EXPECT_EXIT(
      {
        config_set_int(67, 0);
        std::exit(create_protocol(id_with(10, true))->dialect() == IProtocol::kDialectP2p ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Node, MovesTakeThePayload) {
  CVmNode a(7);
  a.set_w(0, 1);
  a.set_w64(2, 0x1122334455667788ULL);
  a.set_payload(Bytes{1, 2, 3});
  a.tag = 9;
  CVmNode b(std::move(a));
  EXPECT_EQ(7, b.type);
  EXPECT_EQ(9, b.tag);
  // The 64-bit value begins at word 2 with its low half.
  EXPECT_EQ(0x55667788u, b.w(2));
  EXPECT_EQ(0x1122334455667788ULL, b.w64(2));
  EXPECT_EQ(3, b.payload_len());
  EXPECT_EQ(0, a.payload_len()); // NOLINT(bugprone-use-after-move): the contract under test
  EXPECT_TRUE(a.payload().empty());
  CVmNode c;
  // assign() takes the payload from a named node without std::move, so b must be empty afterwards,
  // as checked below.
  c.assign(b);
  EXPECT_EQ(7, c.type);
  EXPECT_EQ(3u, c.payload().size());
  EXPECT_EQ(0, b.payload_len());
  c.set_w_lo(1, 0xBEEF);
  c.set_w_hi(1, 0xDEAD);
  c.set_w_b2(3, 0x5A);
  // The two half-word writes must leave each other's bits alone to add up to this value.
  EXPECT_EQ(0xDEADBEEFu, c.w(1));
  EXPECT_EQ(0x5A, c.w_b2(3));
}

} // namespace protocol_records_test
