#include "kernel/netasio/CVmUdpData.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/netasio/VmUdpKeyTable.h"
#include "kernel/session/c2s_header.h"
#include "kernel/session/vm_unified_header.h"

namespace udp_data_test {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes from_hex(const std::string& text) {
  Bytes out;
  for (size_t k = 0; k + 1 < text.size(); k += 3) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(k, 2), nullptr, 16)));
  }
  return out;
}

// What the sender puts on the wire for `payload`.
Bytes framed(int type, const Bytes& payload, int row_count) {
  CVmUdpData record(static_cast<int>(payload.size()));
  record.set_payload(payload.data(), static_cast<int>(payload.size()));
  record.frame_for_sending(type, row_count);
  return bytes_of(record.m_data);
}

// A receiving record holding `wire` as a handler reads it; split and parsed.
struct Received {
  CVmUdpData record{CVmUdpData::kMaxBody};
  bool split = false;
  int parsed = -2;
};

void receive(Received& r, const Bytes& wire) {
  std::copy(wire.begin(), wire.end(), r.record.body().begin());
  r.record.m_length = static_cast<uint32_t>(wire.size());
  r.split = r.record.split_received();
  if (r.split) r.parsed = r.record.parse();
}

TEST(UdpDatagram, PlainFrameGoldenBytes) {
  EXPECT_EQ(framed(CVmUdpData::kTypeNatSession, bytes_of("abc"), 0),
            from_hex("00 00 00 00 00 00 00 13 00 08 01 00 F7 E4 00 00 61 62 63 "));
  // Type-1024 senders swap the type bytes after the check was computed.
  const Bytes nat = framed(CVmUdpData::kTypeNatDetector, {}, 0);
  EXPECT_EQ(Bytes(nat.begin() + 4, nat.begin() + 10), from_hex("00 00 00 10 04 00 "));
  EXPECT_FALSE(udp_header_check_ok(nat.data()));
  // An empty payload is a bare 16-byte datagram.
  EXPECT_EQ(framed(CVmUdpData::kTypeReliableUdp, {}, 0).size(), 16u);
}

TEST(UdpDatagram, CheckValueCoversEveryHeaderBitAndNoPayloadBit) {
  Bytes wire = framed(CVmUdpData::kTypeReliableUdp, bytes_of("payload bytes"), 0);
  ASSERT_TRUE(udp_header_check_ok(wire.data()));
  for (int bit = 0; bit < 128; ++bit) {
    Bytes flipped = wire;
    flipped[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1 << (bit % 8));
    ASSERT_FALSE(udp_header_check_ok(flipped.data())) << "bit " << bit;
  }
  Received r;
  Bytes payload_flipped = wire;
  payload_flipped[20] ^= 0x40;
  receive(r, payload_flipped);
  EXPECT_EQ(r.parsed, 0);
}

TEST(UdpDatagram, KeyedXorTouchesAtMostSixteenBytes) {
  struct Case {
    int n;
    Bytes expected; // of an all-zero input
  };
  const Case cases[] = {
      {5, from_hex("B2 A1 B2 A1 B2 ")},
      {20, from_hex("B2 A1 B2 A1 B2 A1 B2 A1 B2 A1 B2 A1 B2 A1 B2 A1 00 00 00 00 ")},
      {0, {}},
  };
  for (const Case& c : cases) {
    Bytes data(static_cast<size_t>(c.n), 0);
    udp_keyed_xor(data.data(), c.n, 0xA1B2);
    EXPECT_EQ(data, c.expected) << c.n;
  }
}

class UdpDatagramClock : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(UdpDatagramClock, ScrambledRoundTripChangesOnlyFirstSixteenPayloadBytes) {
  Bytes payload(100);
  for (size_t k = 0; k < payload.size(); ++k)
    payload[k] = static_cast<uint8_t>(k);
  const Bytes wire = framed(CVmUdpData::kTypeReliableUdp, payload, 1);
  EXPECT_EQ(wire[1] & 0x0F, 1); // row count 1 always gives row 1
  EXPECT_NE(Bytes(wire.begin() + 16, wire.begin() + 32),
            Bytes(payload.begin(), payload.begin() + 16));
  EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()), Bytes(payload.begin() + 16, payload.end()));

  // The key is the table word of row and column XOR the salt.
  const int row = wire[1] & 0x0F;
  const int column = wire[1] >> 4;
  const uint16_t key = static_cast<uint16_t>(
      VM::kUdpKeyTable[static_cast<size_t>(row * 16 + column)] ^ (wire[2] | (wire[3] << 8)));
  EXPECT_EQ(wire[16 + 5], static_cast<uint8_t>(5 ^ (key >> 8)));

  Received r;
  receive(r, wire);
  ASSERT_TRUE(r.split);
  EXPECT_EQ(r.parsed, 0);
  EXPECT_EQ(bytes_of(r.record.m_data), payload);
  EXPECT_TRUE(r.record.has_type(CVmUdpData::kTypeReliableUdp));
  EXPECT_EQ(r.record.scrambled_flag(), 1);
}

TEST_F(UdpDatagramClock, LengthFieldIsComparedOnlyForScrambledDatagrams) {
  const Bytes payload = bytes_of("twenty bytes of data");
  struct Case {
    const char* name;
    int row_count;
    int size_change;
    int parsed;
  };
  const Case cases[] = {
      {"scrambled exact", 1, 0, 0},      {"scrambled one short", 1, -1, -1},
      {"scrambled one long", 1, +1, -1}, {"plain one short", 0, -1, 0},
      {"plain one long", 0, +1, 0},
  };
  for (const Case& c : cases) {
    Bytes wire = framed(CVmUdpData::kTypeNatSession, payload, c.row_count);
    wire.resize(static_cast<size_t>(static_cast<int>(wire.size()) + c.size_change), 0x00);
    Received r;
    receive(r, wire);
    EXPECT_EQ(r.parsed, c.parsed) << c.name;
  }
}

// A payload that already sits behind the header's room is framed into the
// very bytes the payload alone gets framed into, scrambled or not, for
// every type (the room saves moving the payload, nothing else).
TEST_F(UdpDatagramClock, FramingInTheRoomGivesTheSameDatagram) {
  for (const int type :
       {CVmUdpData::kTypeReliableUdp, CVmUdpData::kTypeNatSession, CVmUdpData::kTypeNatDetector}) {
    for (const int rows : {0, 1, 3, 15}) {
      for (const size_t size : {size_t{0}, size_t{5}, size_t{16}, size_t{1383}}) {
        SCOPED_TRACE(testing::Message() << type << " " << rows << " " << size);
        Bytes payload(size);
        for (size_t k = 0; k < size; ++k)
          payload[k] = static_cast<uint8_t>(k * 31 + 7);
        CVmUdpData roomy(0);
        roomy.m_data.assign(CVmUdpData::kHeaderSize, '\x5A'); // whatever the room held
        roomy.m_data.append(payload.begin(), payload.end());
        roomy.frame_in_room(type, rows);
        EXPECT_EQ(bytes_of(roomy.m_data), framed(type, payload, rows));
      }
    }
  }
}

TEST_F(UdpDatagramClock, HeadersRandomisedInOneSecondShareTheirKey) {
  const Bytes a = framed(CVmUdpData::kTypeReliableUdp, bytes_of("x"), 1);
  m_clock.advance(10); // same wall-clock second
  const Bytes b = framed(CVmUdpData::kTypeReliableUdp, bytes_of("y"), 1);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 4), Bytes(b.begin(), b.begin() + 4));
  m_clock.advance(1000);
  const Bytes c = framed(CVmUdpData::kTypeReliableUdp, bytes_of("z"), 1);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 4), Bytes(c.begin(), c.begin() + 4));
}

TEST(UdpDatagram, SplitRefusesShortAndOversizedDatagrams) {
  Received short_one;
  receive(short_one, Bytes(15, 0));
  EXPECT_FALSE(short_one.split);

  CVmUdpData record(CVmUdpData::kMaxBody);
  record.m_length = CVmUdpData::kMaxBody + 1;
  EXPECT_FALSE(record.split_received());

  // A bare header reaches parse with an empty payload.
  Received bare;
  receive(bare, framed(CVmUdpData::kTypeNatSession, {}, 0));
  EXPECT_TRUE(bare.split);
  EXPECT_EQ(bare.parsed, 0);
  EXPECT_TRUE(bare.record.m_data.empty());
}

// A detection server's answer: a server-message header of length 24 + p
// whose body carries our public address and port.
Bytes nat_answer(int padding, uint16_t command) {
  Bytes m(static_cast<size_t>(24 + padding), 0xEE);
  nat_detector_write_header(m.data(), 24, padding, command, 7);
  const Bytes body = from_hex("01 02 03 04 1F 40 04 81 ");
  std::copy(body.begin(), body.end(), m.begin() + 16);
  EXPECT_EQ(nat_detector_scramble(m.data(), static_cast<int>(m.size())), 24);
  return m;
}

TEST(UdpDatagram, DetectionServerAnswersBecomeType1024Bodies) {
  std::srand(17);
  for (int attempt = 0; attempt < 32; ++attempt) {
    const Bytes wire = nat_answer(3, 1153);
    ASSERT_EQ(c2s_header_get_length(wire.data()), 27u);
    Received r;
    receive(r, wire);
    ASSERT_EQ(r.parsed, 0);
    EXPECT_EQ(r.record.type_field(), CVmUdpData::kTypeNatDetector);
    ASSERT_EQ(r.record.m_data.size(), 11u);
    EXPECT_EQ(Bytes(r.record.m_data.begin(), r.record.m_data.begin() + 8),
              from_hex("01 02 03 04 1F 40 04 81 "));
    EXPECT_EQ(Bytes(r.record.m_data.begin() + 8, r.record.m_data.end()), from_hex("EE EE EE "));
  }
}

// A sending record given back once written is taken again for the next
// datagram: it frames exactly as a new record, nothing of its last datagram
// (scrambled header, address, bytes, counters) left in it. Receiving
// records are not kept.
TEST(UdpDatagram, ARecordGivenBackFramesAsANewOne) {
  auto used = CVmUdpData::sending_record();
  sockaddr_in to{};
  to.sin_port = htons(4000);
  to.sin_addr.s_addr = htonl(0x0A000001);
  used->set_address(to);
  const Bytes long_payload(1400, 0x77);
  used->set_payload(long_payload.data(), static_cast<int>(long_payload.size()));
  used->frame_for_sending(CVmUdpData::kTypeReliableUdp, 3);
  used->m_length = 1416;
  used->m_error = -1;
  const CVmUdpData* raw = used.get();
  CVmUdpData::give_back(std::move(used));
  const size_t kept = CVmUdpData::spare_records();
  CVmUdpData::give_back(std::make_unique<CVmUdpData>(CVmUdpData::kMaxBody));
  EXPECT_EQ(CVmUdpData::spare_records(), kept);

  auto again = CVmUdpData::sending_record();
  ASSERT_EQ(again.get(), raw);
  EXPECT_EQ(again->address().sin_port, 0);
  EXPECT_EQ(again->address().sin_addr.s_addr, 0u);
  EXPECT_EQ(again->m_length, 0u);
  EXPECT_EQ(again->m_error, 0);
  const Bytes abc = bytes_of("abc");
  again->set_payload(abc.data(), 3);
  again->frame_for_sending(CVmUdpData::kTypeNatSession, 0);
  EXPECT_EQ(bytes_of(again->m_data), framed(CVmUdpData::kTypeNatSession, abc, 0));
}

} // namespace udp_data_test
