/*
 * Tests the media-server codec against hand-written wire bytes and against its own output.
 * scripted replaces the random source so that whole messages can be predicted, and encode runs the
 * two-call protocol of asking for the length and then writing. The codec sends no pieces, pushed
 * files or heads-info responses, so server_message builds those from mask_header and a raw body.
 * Its total can be made to disagree with the bytes present, which is how partial and malformed
 * messages are produced.
 */
#include "kernel/Protocol/CVmP2mProtocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/VmWireBytes.h"
#include "foundation/VmSettings.h"

namespace p2_m_protocol_test {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  // Digits are taken in pairs after the spaces are gone, so grouping in the text is free and an
  // odd last digit is dropped.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Draws from a fixed list, then counts up.
CVmP2mProtocol::Random scripted(std::deque<uint32_t> values) {
  // The closure owns its list and counter. The codec's constructor takes the first value for the
  // sequence number; each message then takes one for the mask and, for types with a random body,
  // one more.
  return [values, next = uint32_t{1}]() mutable {
    if (values.empty()) return next++;
    const uint32_t v = values.front();
    values.pop_front();
    return v;
  };
}

Bytes encode(CVmP2mProtocol& codec, const CVmNode& node) {
  int32_t len = 0;
  // This call only fetches the length and uses up neither a draw nor a sequence number, so the
  // scripted values still line up with the message. A type that cannot be sent yields length 0 and
  // fails the check below.
  codec.encode(node, nullptr, len);
  Bytes out(static_cast<size_t>(len));
  EXPECT_EQ(len, codec.encode(node, out.data(), len));
  return out;
}

// A message as a media server would send it: header masked with row 3 and
// salt 0x0101, then the body.
Bytes server_message(uint16_t code, const Bytes& body, uint16_t r = 2, uint32_t total_override = 0) {
  Bytes out(14);
  CVmP2mProtocol::Header h;
  // An override of 0 means the true size. Any other value is written as the total while the bytes
  // stay as given.
  h.total = total_override != 0 ? total_override : static_cast<uint32_t>(14 + body.size());
  h.code = code;
  h.r = r;
  h.seq = 1;
  CVmP2mProtocol::mask_header(h, 0x01013, VM::kDefaultMediaServerMask, out.data());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(P2mProtocol, ChokeGoldenBytes) {
  // 99 seeds the sequence, so the first message carries 100 (0x64), seen on the wire as 0x3BD2 ^
  // 0x0064 = 0x3BB6. The total 18 becomes 0x3BC0 in the low half of V1 in the same way.
  CVmP2mProtocol codec(scripted({99, 0x12345, 0xDEADBEEF}));
  EXPECT_EQ(99, codec.sequence());
  // V0 0x12345100: salt 0x1234, row 5; key = 0x29E6 ^ 0x1234 = 0x3BD2.
  EXPECT_EQ(hex("12345100 3BD23BC0 3DD1 3BD0 3BB6 DEADBEEF"), encode(codec, CVmNode(0)));
}

TEST(P2mProtocol, HeadersUnmaskToTheirFields) {
  CVmP2mProtocol codec;
  const Bytes a = encode(codec, CVmNode(0));
  const Bytes b = encode(codec, CVmNode(0));
  ASSERT_EQ(18u, a.size());
  CVmP2mProtocol::Header ha, hb;
  EXPECT_TRUE(CVmP2mProtocol::unmask_header(a.data(), VM::kDefaultMediaServerMask, ha));
  EXPECT_TRUE(CVmP2mProtocol::unmask_header(b.data(), VM::kDefaultMediaServerMask, hb));
  EXPECT_EQ(18u, ha.total);
  EXPECT_EQ(1539, ha.code);
  EXPECT_EQ(2, ha.r);
  EXPECT_EQ(static_cast<uint16_t>(ha.seq + 1), hb.seq);
  // Byte 2 of V0 holds the row in its high half and the version in its low half.
  EXPECT_EQ(1, a[2] & 0x0F);
  EXPECT_EQ(0, a[3]);
  // This holds for any draws: if both V0 were equal, the keys would be too, and the different
  // sequence numbers would still show.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 14), Bytes(b.begin(), b.begin() + 14));
  CVmNode na, nb;
  EXPECT_EQ(18, codec.decode(na, a.data(), 18));
  EXPECT_EQ(18, codec.decode(nb, b.data(), 18));
  EXPECT_EQ(0, na.type);
  EXPECT_EQ(0, nb.type);
}

TEST(P2mProtocol, EncodeLengthsAndBodies) {
  struct Case {
    int32_t type;
    std::vector<uint32_t> words;
    Bytes payload;
    uint16_t code;
    const char* body;
  };
  const Case cases[] = {
      {6, {5, 16384, 16384}, {}, 1546, "00000005 00004000 00004000"},
      {236, {7, 0x1C4000, 16384}, {}, 1553, "00000007 001C4000 00004000"},
      {229, {0xCAFE}, {}, 1548, "0000CAFE"},
      {5, {}, {0xF0, 0x0F}, 1544, "F00F"},
      {238, {}, {1, 2, 3}, 1555, "010203"},
      {202, {}, Bytes(20, 0x44), 1549, "0000 4444444444444444444444444444444444444444"},
      {234, {}, {}, 1551, "00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // 0 seeds the sequence and 0x10 the mask. The list is then empty, so the next draw is 1, which
    // is the body expected for type 234.
    CVmP2mProtocol codec(scripted({0, 0x10}));
    CVmNode n(c.type);
    for (size_t i = 0; i < c.words.size(); ++i) n.set_w(i, c.words[i]);
    if (!c.payload.empty()) n.set_payload(c.payload);
    const Bytes wire = encode(codec, n);
    CVmP2mProtocol::Header h;
    CVmP2mProtocol::unmask_header(wire.data(), VM::kDefaultMediaServerMask, h);
    EXPECT_EQ(c.code, h.code);
    EXPECT_EQ(wire.size(), h.total);
    EXPECT_EQ(hex(c.body), Bytes(wire.begin() + 14, wire.end()));
  }
}

TEST(P2mProtocol, EncodeRefusals) {
  CVmP2mProtocol codec;
  uint8_t buf[64];
  // 7, 203 and 235 exist only in the receiving direction, and the other two have no code in this
  // dialect. All must report length 0, unlike a buffer that is merely too small.
  for (const int32_t type : {7, 136, 203, 235, 9999}) {
    int32_t len = 64;
    EXPECT_EQ(-1, codec.encode(CVmNode(type), buf, len)) << type;
    EXPECT_EQ(0, len);
  }
  int32_t len = 0;
  EXPECT_EQ(-1, codec.encode(CVmNode(6), buf, len));
  EXPECT_EQ(26, len);
  len = 25; // too small: nothing written past it
  EXPECT_EQ(-1, codec.encode(CVmNode(6), buf, len));
  EXPECT_EQ(26, len);
}

TEST(P2mProtocol, HandshakeBothWays) {
  Bytes record(88, 0);
  // Distinct values in the two 20-byte fields would expose a swap or a shifted offset.
  for (int i = 0; i < 20; ++i) record[28 + i] = static_cast<uint8_t>(i + 1), record[48 + i] = static_cast<uint8_t>(0x80 + i);
  CVmNode hs(9);
  hs.set_payload(record);
  CVmP2mProtocol codec;
  const Bytes wire = encode(codec, hs);
  ASSERT_EQ(54u, wire.size());
  EXPECT_EQ(-1, codec.on_handshake(wire.data(), 53));
  EXPECT_EQ(0, codec.on_handshake(wire.data(), 54));
  EXPECT_EQ(54, codec.handshake_len());

  CVmNode got;
  EXPECT_EQ(54, codec.decode(got, wire.data(), 54));
  EXPECT_EQ(9, got.type);
  ASSERT_EQ(88u, got.payload().size());
  // Only bytes 28..67 of the record cross the wire; decode builds the rest anew.
  EXPECT_EQ(Bytes(record.begin() + 28, record.begin() + 68), Bytes(got.payload().begin() + 28, got.payload().begin() + 68));
  EXPECT_EQ(9, got.payload()[24]);

  // R = 1 must give 8 in byte 24, where the R = 2 message above gave 9.
  const Bytes old = server_message(1537, Bytes(40, 0x33), 1);
  CVmNode got_old;
  EXPECT_EQ(54, codec.decode(got_old, old.data(), 54));
  EXPECT_EQ(8, got_old.payload()[24]);

  CVmP2mProtocol other;
  // The claimed total of 54 and the padding pass both length checks, so only the code can cause
  // the refusal.
  const Bytes choke = server_message(1539, {1, 2, 3, 4}, 2, 54);
  Bytes padded = choke;
  padded.resize(54, 0);
  EXPECT_EQ(-1, other.on_handshake(padded.data(), 54)); // another code
  EXPECT_EQ(0, other.handshake_len());
}

TEST(P2mProtocol, ReceivedMessages) {
  CVmP2mProtocol codec;
  struct Case {
    uint16_t code;
    const char* body;
    int32_t type;
    std::vector<uint32_t> words;
    size_t payload;
  };
  // Type -1 is the fresh node's own value and shows that the message was consumed without filling
  // it. In the 1556 row, 0x0000000100000002 arrives as w0 = 2 and w1 = 1, low half first. The 1552
  // row with word 1 keeps the 16 bytes after it as payload.
  const Case cases[] = {
      {1540, "00000000", 1, {}, 0},
      {1544, "FF80", 5, {}, 2},
      {1548, "00000009", 229, {9}, 0},
      {1550, "0000 00000003 AABBCC", 203, {3, 3}, 3},
      {1552, "00000001 0000000000000010 00000020 00000018", 235, {1}, 16},
      {1552, "00000000", 235, {0}, 0},
      {1556, "0000000100000002 0000000300000004", 239, {2, 1, 4, 3}, 0},
      {1546, "00000001 00000002 00000003", -1, {}, 0}, // requests are skipped
      {1538, "", -1, {}, 0},
      {4000, "0102", -1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Bytes wire = server_message(c.code, hex(c.body));
    CVmNode got;
    EXPECT_EQ(static_cast<int32_t>(wire.size()), codec.decode(got, wire.data(), static_cast<int32_t>(wire.size())));
    EXPECT_EQ(c.type, got.type);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(c.words[i], got.w(i)) << i;
    EXPECT_EQ(c.payload, got.payload().size());
    // Every shorter prefix must ask for more: below 14 bytes the header is incomplete, and from
    // there on the total exceeds what is present. Piece codes are not in this table because they
    // decode earlier.
    for (int32_t n = 0; n < static_cast<int32_t>(wire.size()); ++n) {
      CVmNode partial;
      EXPECT_EQ(IProtocol::kNeedMore, codec.decode(partial, wire.data(), n)) << n;
    }
  }
}

TEST(P2mProtocol, PieceHeadersDecodeBeforeTheirData) {
  CVmP2mProtocol codec;
  // Only 22 bytes exist although the total claims 16406, so the 21-byte call is one short of the
  // piece header. The declared payload is 16406 - 22 = 16384.
  Bytes piece = server_message(1547, hex("00000004 00008000"), 2, 16406);
  CVmNode got;
  EXPECT_EQ(IProtocol::kNeedMore, codec.decode(got, piece.data(), 21));
  EXPECT_EQ(16406, codec.decode(got, piece.data(), 22));
  EXPECT_EQ(7, got.type);
  EXPECT_EQ(4u, got.w(0));
  EXPECT_EQ(0x8000u, got.w(1));
  EXPECT_EQ(16384, got.payload_len());
  EXPECT_TRUE(got.payload().empty());

  // 126 bytes less the 26-byte head leave the 100 expected below.
  Bytes head = server_message(1554, hex("00000001 00000002 00000003"), 2, 26 + 100);
  CVmNode h;
  EXPECT_EQ(126, codec.decode(h, head.data(), 26));
  EXPECT_EQ(237, h.type);
  EXPECT_EQ(3u, h.w(2));
  EXPECT_EQ(100, h.payload_len());
}

TEST(P2mProtocol, MalformedHeaders) {
  CVmP2mProtocol codec;
  struct Case {
    const char* name;
    Bytes wire;
    int32_t result;
  };
  // The first two totals miss the range 14..1048576, and 18 is below the 22 of a piece head. The
  // last two messages are complete at 18 and 22 bytes but need 54 and 30, so waiting for more data
  // would not help and the answer is kBroken.
  const Case cases[] = {
      {"total below header", server_message(1539, {}, 2, 10), IProtocol::kBroken},
      {"total huge", server_message(1539, Bytes(4), 2, 0x7FFFFFFF), IProtocol::kBroken},
      {"piece shorter than its header", server_message(1547, Bytes(4), 2, 18), IProtocol::kBroken},
      {"handshake too short", server_message(1537, Bytes(4)), IProtocol::kBroken},
      {"sub-file data too short", server_message(1556, Bytes(8)), IProtocol::kBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVmNode got;
    EXPECT_EQ(c.result, codec.decode(got, c.wire.data(), static_cast<int32_t>(c.wire.size())));
  }
  // A header of another version is unmasked all the same.
  Bytes v2 = server_message(1540, {0, 0, 0, 0});
  // Only the version bits change. Row and salt keep their values, so the key still fits and decode
  // reads the message.
  v2[2] = static_cast<uint8_t>((v2[2] & 0xF0) | 2);
  CVmP2mProtocol::Header h;
  EXPECT_FALSE(CVmP2mProtocol::unmask_header(v2.data(), VM::kDefaultMediaServerMask, h));
  CVmNode got;
  EXPECT_EQ(18, codec.decode(got, v2.data(), 18));
  EXPECT_EQ(1, got.type);
}

TEST(P2mProtocol, SequenceWrapsPastZero) {
  CVmP2mProtocol codec(scripted({1023}));
  EXPECT_EQ(1023, codec.sequence());
  // 64511 calls take the counter from 1023 to 65534, so the next two results fall on either side
  // of the wrap.
  for (int i = 0; i < 65535 - 1023 - 1; ++i) codec.next_sequence();
  EXPECT_EQ(65535, codec.next_sequence());
  EXPECT_EQ(1, codec.next_sequence());
}

TEST(P2mProtocol, CopyPayload) {
  CVmP2mProtocol codec;
  Bytes src(30);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  uint8_t buf[16] = {};
  int32_t pos = 2;
  // Source bytes 20..29 land in buf[2] to buf[11].
  EXPECT_EQ(30, codec.copy_payload(buf, sizeof buf, pos, src.data(), 30, 1));
  EXPECT_EQ(12, pos);
  EXPECT_EQ(20, buf[2]);
  EXPECT_EQ(29, buf[11]);
  // 30 bytes do not fit in the 4 left after position 12, and pos must not move.
  EXPECT_EQ(-1, codec.copy_payload(buf, sizeof buf, pos, src.data(), 30, 0));
  EXPECT_EQ(12, pos);
}

TEST(P2mProtocol, MaskTableFromSettings) {
  VM::MaskTable table{};
  // One text is too short; the other has the right length but ends in a character that is not a
  // hex digit.
  EXPECT_FALSE(VM::parse_mask_table("12", table));
  EXPECT_FALSE(VM::parse_mask_table(std::string(63, '0') + "g", table));
  // 64 digits make 16 entries of four digits each, so ABCD is entry 15.
  VM::settings_set("media_server_mask", std::string(60, '0') + "ABCD");
  const VM::MaskTable got = VM::media_server_mask_table();
  EXPECT_EQ(0xABCD, got[15]);
  EXPECT_EQ(0, got[0]);
  // Text that does not parse falls back to the built-in table.
  VM::settings_set("media_server_mask", "not hex");
  EXPECT_EQ(VM::kDefaultMediaServerMask, VM::media_server_mask_table());
  // Codecs built without a mask argument read this setting, so a value left behind would change
  // the key in later tests.
  VM::settings_reset();
}

} // namespace p2_m_protocol_test
