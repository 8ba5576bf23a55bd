#include "kernel/udpt/VmUpdtObserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandler.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/minireq_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes packet_bytes(uint8_t command, int data_length, uint8_t fill = 0x5A) {
  Bytes b{command, 0x01, 0x02, 0x03, 0x04};
  if (command > 32) b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  b.insert(b.end(), static_cast<size_t>(data_length), fill);
  return b;
}

TEST(UdptPacketDecode, ValidityByCommandAndLength) {
  struct Case {
    uint8_t command;
    int data_length;
    bool valid;
  };
  const Case cases[] = {
      {1, 0, true},     {1, 1, false},   {2, 0, true},     {4, 0, true},    {4, 2, false},
      {3, 1, true},     {3, 1399, true}, {3, 1400, false}, {3, 0, false},   {5, 18, true},
      {5, 17, false},   {5, 19, false},  {6, 12, false},   {6, 13, true},   {6, 1399, true},
      {6, 1400, false}, {33, 0, true},   {35, 1399, true}, {38, 13, true},  {32, 0, false},
      {0, 0, false},    {7, 0, false},   {39, 0, false},   {255, 0, false},
  };
  for (const Case& c : cases) {
    const Bytes b = packet_bytes(c.command, c.data_length);
    auto packet = CVmUpdtObserver::decode(b.data(), htons(5000), htonl(0x0A000001),
                                          static_cast<int>(b.size()), 1);
    EXPECT_EQ(packet != nullptr, c.valid) << int(c.command) << "/" << c.data_length;
    if (packet) {
      EXPECT_EQ(packet->m_command, c.command); // extended commands stay unreduced
      EXPECT_EQ(packet->m_sequence, 0x01020304u);
      EXPECT_EQ(packet->m_payload_length, static_cast<uint32_t>(c.data_length));
      EXPECT_EQ(packet->m_scramble, 1);
      EXPECT_EQ(packet->m_port, htons(5000));
    }
  }
  // Shorter than the header: 4 bytes, and 8 bytes with an extended command.
  const Bytes short_basic{1, 0, 0, 0};
  EXPECT_EQ(CVmUpdtObserver::decode(short_basic.data(), 0, 0, 4, 0), nullptr);
  const Bytes short_extended{33, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(CVmUpdtObserver::decode(short_extended.data(), 0, 0, 8, 0), nullptr);
}

TEST(UdptPacketEncode, BasicAndExtendedForms) {
  Bytes data(1362, 0x77);
  CVpPacket piece(6, 0, 0, 0x0A0B0C0D);
  piece.set_payload(data.data(), 1362);
  Bytes buffer(1500, 0xFF);
  ASSERT_EQ(CVmUpdtObserver::encode(piece, buffer.data()), 1367);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6), (Bytes{6, 0x0A, 0x0B, 0x0C, 0x0D, 0x77}));

  CVpPacket extended(38, 0, 0, 0x0A0B0C0D);
  extended.set_payload(data.data(), 1362);
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  ASSERT_EQ(CVmUpdtObserver::encode(extended, buffer.data()), 1371);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10),
            (Bytes{38, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0, 0x77}));

  // Decoding what was encoded gives the same packet.
  auto back = CVmUpdtObserver::decode(buffer.data(), 0, 0, 1371, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Bytes(back->payload(), back->payload() + back->m_payload_length), data);
}

// A packet whose bytes are lent in two parts (a minipiece's header as the
// payload, its bytes where they are stored as the tail) is encoded and
// framed into exactly the datagram of the same bytes given whole, in both
// forms; a payload too long to go in front of the tail takes the road of a
// whole datagram; data too long for a datagram is refused.
TEST(UdptPacketEncode, ALentTailFollowsThePayloadOnTheWire) {
  struct Case {
    int command;
    uint32_t head;
    uint32_t tail;
    bool fits;
  };
  const Case cases[] = {
      {6, 12, 1350, true}, {38, 12, 1350, true}, {38, 12, 1, true},     {6, 0, 40, true},
      {3, 40, 100, true},  {6, 12, 1479, true},  {38, 12, 1480, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command * 100000 + c.head * 10000 + c.tail);
    Bytes whole(c.head + c.tail);
    for (size_t i = 0; i < whole.size(); ++i)
      whole[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes head(whole.begin(), whole.begin() + c.head);
    CVpPacket joined(c.command, htons(4000), htonl(0x7F000001), 0x01020304);
    joined.borrow_payload(whole.data(), static_cast<uint32_t>(whole.size()));
    CVpPacket parted(c.command, htons(4000), htonl(0x7F000001), 0x01020304);
    if (c.head > 0) parted.borrow_payload(head.data(), c.head);
    parted.borrow_tail(whole.data() + c.head, c.tail);
    EXPECT_EQ(CVmUpdtObserver::data_length(parted), c.head + c.tail);

    auto framed = CVmUpdtObserver::instance()->frame(parted);
    auto expected = CVmUpdtObserver::instance()->frame(joined);
    ASSERT_EQ(framed != nullptr, c.fits);
    ASSERT_EQ(expected != nullptr, c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(framed->m_data, expected->m_data);
    Bytes a(1500, 0xFF);
    Bytes b(1500, 0xFF);
    ASSERT_EQ(CVmUpdtObserver::encode(parted, a.data()), CVmUpdtObserver::encode(joined, b.data()));
    EXPECT_EQ(a, b);
    parted.take_borrowed();
    EXPECT_EQ(parted.tail(), nullptr);
    EXPECT_EQ(parted.tail_length(), 0u);
    joined.take_borrowed();
  }
}

TEST(UdptMiniRequest, WorkedExampleAndEveryByteMatters) {
  minireq_info request;
  request.piece = 1;
  request.length = 16384;
  request.set_check();
  EXPECT_EQ(request.check, 0xBFF6);
  uint8_t wire[18];
  request.write(wire);
  EXPECT_EQ(Bytes(wire, wire + 18),
            (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0xF6, 0xBF}));
  EXPECT_TRUE(minireq_info::read(wire).check_mini_req());
  for (int k = 0; k < 18; ++k) {
    uint8_t changed[18];
    std::copy(wire, wire + 18, changed);
    changed[k] ^= 0x01;
    EXPECT_FALSE(minireq_info::read(changed).check_mini_req()) << k;
  }

  minipece header{htonl(3), htonl(16384), htonl(12)};
  header.mntohl();
  EXPECT_EQ(header.piece, 3u);
  EXPECT_EQ(header.offset, 16384u);
  EXPECT_EQ(header.midx, 12u);
}

TEST(UdptPacket, PayloadTakeAndBorrow) {
  const uint8_t bytes[] = {1, 2, 3};
  CVpPacket packet(3, 0, 0, 1);
  packet.set_payload(bytes, 3);
  std::unique_ptr<uint8_t[]> taken = packet.take_payload();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken[2], 3);
  EXPECT_EQ(packet.payload(), nullptr);

  uint8_t lent[] = {9, 9};
  packet.borrow_payload(lent, 2);
  EXPECT_EQ(packet.payload(), lent);
  packet.take_borrowed();
  EXPECT_EQ(packet.payload(), nullptr);
}

// A payload block given back with its packet carries the next packet's
// bytes, exactly those and its own length; a packet's payload replaced by
// a small one (a mini request) gives its block back; a block taken out is
// the taker's to free.
TEST(UdptPacket, PayloadBlocksAreReusedWithExactlyTheNewBytes) {
  const std::vector<uint8_t> old_bytes(1362, 0xAA);
  const std::vector<uint8_t> new_bytes(300, 0x55);
  const uint8_t* block = nullptr;
  {
    CVpPacket first(6, 0, 0, 1);
    first.set_payload(old_bytes.data(), 1362);
    block = first.payload();
  }
  CVpPacket second(6, 0, 0, 2);
  second.set_payload(new_bytes.data(), 300);
  EXPECT_EQ(second.payload(), block);
  EXPECT_EQ(second.m_payload_length, 300u);
  EXPECT_EQ(std::vector<uint8_t>(second.payload(), second.payload() + 300), new_bytes);

  const size_t spare = CVpPacket::spare_blocks();
  const uint8_t request[18] = {7};
  second.set_payload(request, 18);
  EXPECT_EQ(CVpPacket::spare_blocks(), spare + 1);
  EXPECT_NE(second.payload(), block);
  EXPECT_EQ(second.payload()[0], 7);
  second.set_payload(request, 18); // a small payload is no block for the store
  EXPECT_EQ(CVpPacket::spare_blocks(), spare + 1);

  CVpPacket third(6, 0, 0, 3);
  third.set_payload(old_bytes.data(), 1362);
  EXPECT_EQ(third.payload(), block);
  std::unique_ptr<uint8_t[]> taken = third.take_payload();
  EXPECT_EQ(taken.get(), block);
  EXPECT_EQ(CVpPacket::spare_blocks(), spare);
}

// Packets' memory comes back through a store: a packet made after others
// were freed may sit where one of them was, yet starts with no payload,
// and packets alive together never share memory nor bytes, whether their
// payload is kept in the packet (a mini request), in a block (a minipiece)
// or taken out.
TEST(UdptPacket, ReusedPacketsHoldOnlyTheirOwnBytes) {
  const auto bytes_of = [](int k, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
      bytes[i] = static_cast<uint8_t>(k * 31 + static_cast<int>(i));
    return bytes;
  };
  const uint32_t lengths[] = {minireq_info::kSize, CVpPacket::kInlineRoom, 1, 1362, 200};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<CVpPacket>> alive;
    std::set<const void*> places;
    for (int k = 0; k < 40; ++k) {
      auto packet = std::make_unique<CVpPacket>(6, 0, 0, static_cast<uint32_t>(k));
      EXPECT_EQ(packet->payload(), nullptr);
      EXPECT_EQ(packet->m_payload_length, 0u);
      EXPECT_TRUE(places.insert(packet.get()).second);
      const uint32_t length = lengths[k % 5];
      const std::vector<uint8_t> bytes = bytes_of(k, length);
      packet->set_payload(bytes.data(), length);
      alive.push_back(std::move(packet));
    }
    for (int k = 0; k < 40; ++k) {
      const CVpPacket& packet = *alive[static_cast<size_t>(k)];
      const uint32_t length = lengths[k % 5];
      ASSERT_EQ(packet.m_payload_length, length);
      EXPECT_EQ(std::vector<uint8_t>(packet.payload(), packet.payload() + length),
                bytes_of(k, length))
          << k;
    }
    // A payload kept in the packet is handed out as a copy of its bytes.
    std::unique_ptr<uint8_t[]> taken = alive[0]->take_payload();
    EXPECT_EQ(alive[0]->payload(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(taken.get(), taken.get() + minireq_info::kSize),
              bytes_of(0, minireq_info::kSize));
    const size_t spare = CVpPacket::spare_packets();
    alive.clear();
    EXPECT_GE(CVpPacket::spare_packets(), std::min<size_t>(spare + 40, 8192));
  }
}

class KeepingHandler : public CVmUdpHandler {
public:
  int post_receive(CVmUdpData&) override { return 0; }
  int send(std::unique_ptr<CVmUdpData> record) override {
    m_sent.push_back(std::move(record));
    return 0;
  }
  int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) override {
    m_batches.push_back(records.size());
    return CVmUdpHandler::send_batch(records);
  }
  std::vector<size_t> m_batches;
  int bind(sockaddr_in&) override { return 0; }
  int create_socket() override { return 0; }
  std::vector<std::unique_ptr<CVmUdpData>> m_sent;
};

// The process's observer attached to a subject whose port keeps what it is
// handed.
class ObserverOnAPort : public ::testing::Test {
protected:
  ObserverOnAPort() {
    CVmUdpHandlerFactory::instance()->set_handler_maker([this](int32_t) { return handler; });
    sockaddr_in any{};
    CVmUdpHandlerFactory::instance()->open(any);
  }
  void SetUp() override { ASSERT_EQ(observer->attach(&subject), 0); }
  ~ObserverOnAPort() override {
    observer->detach(nullptr);
    CVmUdpHandlerFactory::destroy_instance();
  }
  std::shared_ptr<KeepingHandler> handler = std::make_shared<KeepingHandler>();
  CVmSubject subject;
  CVmUpdtObserver* observer = CVmUpdtObserver::instance();
};

TEST_F(ObserverOnAPort, SendFramesAsType4096AndReceiveReachesTheSink) {
  handler->add_subject(&subject);
  std::vector<std::unique_ptr<CVpPacket>> sunk;
  observer->set_packet_sink([&](std::unique_ptr<CVpPacket> p) { sunk.push_back(std::move(p)); });

  CVpPacket syn(1, htons(6000), htonl(0x7F000001), 77);
  EXPECT_EQ(observer->send(syn), 0);
  ASSERT_EQ(handler->m_sent.size(), 1u);
  const std::string& wire = handler->m_sent[0]->m_data;
  ASSERT_EQ(wire.size(), 21u);
  EXPECT_EQ(static_cast<uint8_t>(wire[9]), 0x10); // 4096 little-endian
  EXPECT_EQ(handler->m_sent[0]->address().sin_port, htons(6000));

  // The datagram, received back, becomes a SYN in the sink.
  CVmUdpData record(CVmUdpData::kMaxBody);
  std::copy(wire.begin(), wire.end(), record.body().begin());
  record.m_length = static_cast<uint32_t>(wire.size());
  record.set_address(handler->m_sent[0]->address());
  handler->on_received(&record);
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_EQ(sunk[0]->m_command, 1);
  EXPECT_EQ(sunk[0]->m_sequence, 77u);
  EXPECT_EQ(sunk[0]->m_address, htonl(0x7F000001));
  EXPECT_EQ(observer->on_recv(nullptr, sockaddr_in{}, 0, 0), -1);

  observer->set_packet_sink(nullptr);
}

// The datagrams of one read of the port reach the connection set in one
// hand-over, in order, once the read ends; a datagram routed alone is a
// read of its own. Nothing is held back between reads.
TEST_F(ObserverOnAPort, AReadsPacketsAreHandedOnTogetherWhenItEnds) {
  handler->add_subject(&subject);
  std::vector<std::vector<uint32_t>> handed;
  observer->set_batch_sink([&](std::vector<std::unique_ptr<CVpPacket>>& read) {
    handed.emplace_back();
    for (const auto& p : read)
      handed.back().push_back(p->m_sequence);
    read.clear();
  });
  const auto wire_of = [&](uint32_t sequence) {
    CVpPacket ack(4, htons(6000), htonl(0x7F000001), sequence);
    handler->m_sent.clear();
    observer->send(ack);
    return handler->m_sent.at(0)->m_data;
  };
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_port = htons(6000);
  from.sin_addr.s_addr = htonl(0x7F000001);
  CVmUdpData record(CVmUdpData::kMaxBody);
  for (uint32_t sequence : {5u, 6u, 7u}) {
    std::string wire = wire_of(sequence);
    handler->on_received(reinterpret_cast<uint8_t*>(wire.data()), wire.size(), from, record);
  }
  EXPECT_TRUE(handed.empty());
  handler->batch_done();
  handler->batch_done(); // an empty read hands nothing
  const std::string wire = wire_of(8);
  std::copy(wire.begin(), wire.end(), record.body().begin());
  record.m_length = static_cast<uint32_t>(wire.size());
  handler->on_received(&record);
  EXPECT_EQ(handed, (std::vector<std::vector<uint32_t>>{{5, 6, 7}, {8}}));

  // Through a set: one read, one hand-over into its queue.
  CVpUdpts set;
  observer->set_batch_sink(
      [&](std::vector<std::unique_ptr<CVpPacket>>& read) { set.push_packets(read); });
  std::copy(wire.begin(), wire.end(), record.body().begin());
  handler->on_received(&record);
  EXPECT_EQ(set.run_pass(), 1);
  observer->set_packet_sink(nullptr);
}

// The shared port is open (and peers may call) from early in the kernel's
// start, before the connection set's thread is started: a SYN that arrives
// then waits in the set's queue and makes its passive connection at the
// set's first pass, instead of being dropped.
TEST_F(ObserverOnAPort, ADatagramBeforeTheSetStartsIsQueuedForIt) {
  handler->add_subject(&subject);
  observer->set_packet_sink(nullptr); // no test sink: the kernel's route
  CVpUdpts::destroy();
  CVpPacket syn(1, htons(6001), htonl(0x7F000002), 91);
  ASSERT_EQ(observer->send(syn), 0);
  const std::string wire = handler->m_sent.at(0)->m_data;
  CVmUdpData record(CVmUdpData::kMaxBody);
  std::copy(wire.begin(), wire.end(), record.body().begin());
  record.m_length = static_cast<uint32_t>(wire.size());
  record.set_address(handler->m_sent[0]->address());
  handler->on_received(&record);

  CVpUdpts* set = CVpUdpts::instance();
  EXPECT_FALSE(set->holds_link(htonl(0x7F000002), htons(6001)));
  EXPECT_EQ(set->run_pass(), 1);
  EXPECT_TRUE(set->holds_link(htonl(0x7F000002), htons(6001)));
  CVpUdpts::destroy();
}

// The connection set frames what its connections send during a pass and
// hands it to the shared port in one batch at the end of the pass (one wake
// of the port's writer, not one per datagram), in sending order; with the
// observer detached a send fails at once, as the bus would.
TEST_F(ObserverOnAPort, APassHandsItsDatagramsToThePortInOneBatch) {
  {
    CVpUdpts set;
    for (uint32_t seq = 10; seq < 13; ++seq) {
      CVpPacket request(5, htons(6000), htonl(0x7F000001), seq);
      EXPECT_EQ(set.send_packet(request), 0);
    }
    EXPECT_TRUE(handler->m_sent.empty());
    set.run_pass();
    EXPECT_EQ(handler->m_batches, std::vector<size_t>{3});
    ASSERT_EQ(handler->m_sent.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(static_cast<uint8_t>(handler->m_sent[k]->m_data[16 + 4]),
                10 + k); // sequence's low byte
    }
    set.run_pass();
    EXPECT_EQ(handler->m_batches.size(), 1u); // nothing sent: no empty batch
    // With no UDP handler the send fails at once.
    CVmUdpHandlerFactory::instance()->remove_handler();
    CVpPacket unhandled(5, htons(6000), htonl(0x7F000001), 13);
    EXPECT_EQ(set.send_packet(unhandled), -1);
    observer->detach(nullptr);
    CVpPacket late(5, htons(6000), htonl(0x7F000001), 13);
    EXPECT_EQ(set.send_packet(late), -1);
  }
}

} // namespace
