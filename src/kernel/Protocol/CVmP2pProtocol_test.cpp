/*
 * Checks the frame codecs against bytes written out by hand. One table of messages drives the
 * encoding test, the decode-and-re-encode test and the random-split stream test, so a new row is
 * exercised by all of them unless a skip condition there excludes it. The other tests cover buffer
 * sizes, length limits, accepted and skipped ids, records longer than their length field, and
 * preset handshakes. A node whose type is still -1 after a positive result means that the frame
 * was consumed without delivering a message.
 */
#include "kernel/Protocol/CVmP2pProtocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/Protocol/CVmBtProtocol.h"
#include "kernel/Protocol/CVmNode.h"

namespace p2_p_protocol_test {

using Bytes = std::vector<uint8_t>;

// Spaces are dropped first, so the tables can group digits by field. Digits are then taken in
// pairs; an odd last digit would be ignored, and a non-hex pair makes stoul throw.
Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Follows the two-call rule of IProtocol: the first call yields the size, the second fills a
// buffer of exactly that size. The 0xEE fill makes any byte that encode() fails to write stand
// out, including those expected to be zero.
Bytes encode(IProtocol& codec, const CVmNode& node) {
  int32_t len = 0;
  EXPECT_EQ(-1, codec.encode(node, nullptr, len));
  Bytes out(static_cast<size_t>(len), 0xEE);
  EXPECT_EQ(len, codec.encode(node, out.data(), len));
  return out;
}

// Words are stored from index 0 upwards and the ones not given are left as the constructor set
// them.
CVmNode node(int32_t type, std::vector<uint32_t> words = {}, Bytes payload = {}) {
  CVmNode n(type);
  for (size_t i = 0; i < words.size(); ++i) n.set_w(i, words[i]);
  if (!payload.empty()) n.set_payload(payload);
  return n;
}

// The node comes from a function pointer rather than a stored value, so each test builds its own;
// lambdas without captures convert to it. The flag bt selects the codec under test.
struct EncodeCase {
  const char* name;
  bool bt;
  CVmNode (*make)();
  const char* bytes;
};

// Strings read as length, id, fields, payload. In the piece row the length 0x0B is 11: 1 id byte,
// 8 bytes of indexes, 2 of data. In the window-update row the third word is 0x00010C0C, sent as
// its low half 0C0C and then the byte 01 above it. The live-have row for bt shows a type without
// an id there: the frame is complete but carries FF.
const EncodeCase kEncodeCases[] = {
    {"request own", false, [] { return node(6, {5, 16384, 16384}); }, "0000000D 26 00000005 00004000 00004000"},
    {"request bt", true, [] { return node(6, {5, 16384, 16384}); }, "0000000D 06 00000005 00004000 00004000"},
    {"choke own", false, [] { return node(0); }, "00000001 20"},
    {"keep-alive own", false, [] { return node(136); }, "00000001 88"},
    {"keep-alive bt", true, [] { return node(136); }, "00000001 88"},
    {"have", false, [] { return node(4, {0x01020304}); }, "00000005 24 01020304"},
    {"bitfield", false, [] { return node(5, {}, {0xF0, 0x80}); }, "00000003 25 F080"},
    {"piece", false, [] { return node(7, {2, 0x4000}, {0xAA, 0xBB}); }, "0000000B 27 00000002 00004000 AABB"},
    {"cancel", false, [] { return node(8, {1, 2, 3}); }, "0000000D 28 00000001 00000002 00000003"},
    {"refused", false, [] { return node(10, {1, 2, 3}); }, "0000000D 0A 00000001 00000002 00000003"},
    {"live bitfield", false, [] { return node(193, {7, 0xFFFF0010}, {0xC0}); }, "00000008 C1 00000007 0010 C0"},
    {"live have", false, [] { return node(194, {9, 0x00030010}); }, "00000009 C2 00000009 0010 0003"},
    {"live have bt", true, [] { return node(194, {9, 0x00030010}); }, "00000009 FF 00000009 0010 0003"},
    {"window update", false, [] { return node(197, {1, 2, 0x00010C00 | 12}); }, "0000000C C5 00000001 00000002 0C0C 01"},
    {"do-not-have chunk", false, [] { return node(198, {77}); }, "00000005 C6 0000004D"},
    {"chunk-info request", false, [] { return node(199, {10, 12, 3}); }, "0000000B C7 0000000A 0000000C 0003"},
    {"chunk-info response", false, [] { return node(200, {10, 1, 3}, {1, 2}); }, "0000000D C8 0000000A 00000001 0003 0102"},
    {"do-not-have piece", false, [] { return node(201, {5, 6}); }, "00000009 C9 00000005 00000006"},
    {"sub-file size request", false, [] { return node(232, {0x0101}); }, "00000003 E8 0101"},
    {"sub-file size response", false, [] { return node(233, {3, 100, 200}, {9}); },
     "0000000C E9 0003 00000064 000000C8 09"},
    {"heads-info request", false, [] { return node(234); }, "00000001 EA"},
    {"heads-info response", false, [] { return node(235, {1}, {1, 2, 3}); }, "00000008 EB 00000001 010203"},
    {"have-range", false, [] { return node(181, {65536, 0, 0x17, 100, 50}); },
     "00000008 B5 08 00 17 00000064 00000032"},
    {"have-range bt", true, [] { return node(181, {65536, 0, 0x17, 100, 50}); },
     "00000008 B5 08 00 17 00000064 00000032"},
    {"handshake raw", false, [] { return node(9, {}, {1, 2, 3}); }, "010203"},
    {"reserved 177", false, [] { return node(177); }, "00000005 B1 00000000"},
};

TEST(P2pProtocol, EncodesHandCheckedFrames) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    CVmP2pProtocol own;
    CVmBtProtocol bt;
    // The cast turns the whole expression into an IProtocol reference, so codec is bound to one of
    // the two objects above and virtual calls reach the chosen dialect.
    IProtocol& codec = c.bt ? static_cast<IProtocol&>(bt) : own;
    EXPECT_EQ(hex(c.bytes), encode(codec, c.make()));
  }
}

// A request frame takes 17 bytes, so the 16-byte buffer is the largest that must still be refused,
// and the refusal has to report 17 again.
TEST(P2pProtocol, EncodeBufferRule) {
  CVmP2pProtocol codec;
  const CVmNode request = node(6, {5, 16384, 16384});
  int32_t len = 0;
  EXPECT_EQ(-1, codec.encode(request, nullptr, len));
  EXPECT_EQ(17, len);
  uint8_t small[16];
  len = 16;
  EXPECT_EQ(-1, codec.encode(request, small, len));
  EXPECT_EQ(17, len);
  // A type these dialects have no frame for: nothing to send.
  len = 100;
  uint8_t big[100];
  // The buffer has ample room, so the failure can come from the type alone; the length reset to 0
  // is what tells the caller not to retry.
  EXPECT_EQ(-1, codec.encode(node(202), big, len));
  EXPECT_EQ(0, len);
}

TEST(P2pProtocol, DecodesEveryEncodedTypeBack) {
  for (const EncodeCase& c : kEncodeCases) {
    CVmP2pProtocol own;
    CVmBtProtocol bt;
    IProtocol& codec = c.bt ? static_cast<IProtocol&>(bt) : own;
    const CVmNode sent = c.make();
    // Type 9 needs a preset length before it can be decoded, and the ids of types 8, 10 and 177
    // are consumed without a node.
    if (sent.type == 9 || sent.type == 8 || sent.type == 10 || sent.type == 177) continue;
    SCOPED_TRACE(c.name);
    Bytes wire = hex(c.bytes);
    if (wire[4] == CVmP2pProtocol::kSkipId) continue;
    CVmNode got;
    // The result must equal the full wire size, which for the have-range is 16 although its length
    // field announces 12 bytes in total.
    ASSERT_EQ(static_cast<int32_t>(wire.size()), codec.decode(got, wire.data(), static_cast<int32_t>(wire.size())));
    EXPECT_EQ(sent.type, got.type);
    if (sent.type == 181) {
      EXPECT_EQ(65536u, got.w(0));
      EXPECT_EQ(0u, got.w(1));
      EXPECT_EQ(0x17u, got.w(2));
      EXPECT_EQ(100u, got.w(3));
      EXPECT_EQ(50u, got.w(4));
      continue;
    }
    // Fields the frame carries come back; the rest of the words stay zero.
    Bytes again = encode(codec, got);
    if (sent.type == 193) again[9] = wire[9], again[10] = wire[10]; // only w1.lo travels
    EXPECT_EQ(wire, again);
    EXPECT_EQ(sent.payload(), got.payload());
  }
}

TEST(P2pProtocol, WaitsForWholeFramesAndLeavesTheRest) {
  CVmP2pProtocol codec;
  const Bytes one = encode(codec, node(6, {5, 16384, 16384}));
  Bytes stream = one;
  // Adds 23 filler bytes behind the 17-byte frame; decode() must neither need them nor count them.
  stream.resize(40, 0x11);
  // Every prefix from 0 to 16 bytes has to wait, including those under 4 bytes, where even the
  // length field is incomplete.
  for (int32_t n = 0; n < 17; ++n) {
    CVmNode got;
    EXPECT_EQ(IProtocol::kNeedMore, codec.decode(got, stream.data(), n)) << n;
    EXPECT_EQ(-1, got.type);
  }
  CVmNode got;
  EXPECT_EQ(17, codec.decode(got, stream.data(), 40));
  EXPECT_EQ(6, got.type);
}

// The largest legal length field is 20476, since 20476 + 4 is kMaxFrame; 20477 is one too many.
// The value 0xFFFFFFFF catches a sum done in 32 bits, which would wrap to 3. The last two rows
// differ by the one byte that completes the frame.
TEST(P2pProtocol, LengthFieldLimits) {
  CVmP2pProtocol codec;
  struct Case {
    uint32_t l;
    int32_t present;
    int32_t result;
  };
  const Case cases[] = {
      {0, 40, IProtocol::kBroken},
      {20477, 20481, IProtocol::kBroken},
      {0xFFFFFFFF, 20481, IProtocol::kBroken},
      {20476, 20479, IProtocol::kNeedMore},
      {20476, 20480, 20480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l);
    Bytes frame(static_cast<size_t>(c.present), 0);
    frame[0] = static_cast<uint8_t>(c.l >> 24);
    frame[1] = static_cast<uint8_t>(c.l >> 16);
    frame[2] = static_cast<uint8_t>(c.l >> 8);
    frame[3] = static_cast<uint8_t>(c.l);
    // Id 5 has no fixed fields, so a zeroed body of any length is valid and the outcome depends on
    // the length rules alone.
    frame[4] = 5;
    CVmNode got;
    EXPECT_EQ(c.result, codec.decode(got, frame.data(), c.present));
  }
}

// Rows with type -1 are frames that must be stepped over in full: the first peer-exchange row has
// length 0x2C, 44, and is consumed as 48 bytes. The too-short rows announce fewer bytes than the
// fixed fields of their type need.
TEST(P2pProtocol, DecodeTableOfIds) {
  struct Case {
    const char* bytes;
    int32_t result;
    int32_t type;
    size_t payload;
  };
  const Case cases[] = {
      {"0000000D 06 00000005 00004000 00004000", 17, 6, 0},
      {"0000000D 26 00000005 00004000 00004000", 17, 6, 0},
      {"0000000D 28 00000005 00004000 00004000", 17, -1, 0}, // cancel: skipped
      {"0000000D 08 00000005 00004000 00004000", 17, -1, 0}, // cancel (bt id): skipped
      {"00000005 FF 01020304", 9, -1, 0},                    // skip id
      {"00000005 B1 01020304", 9, -1, 0},                    // reserved 177
      {"00000003 63 0102", 7, -1, 0},                        // unknown id
      {"00000001 05", 5, 5, 0},                              // empty bitfield
      {"00000007 C1 00000007 0010", 11, 193, 0},             // live bitfield without bits
      {"00000005 06 00000001", IProtocol::kBroken, 0, 0},    // request shorter than its fields
      {"00000009 27 00000001 00000002", 13, 7, 0},           // piece without data
      {"00000004 C5 000000", IProtocol::kBroken, 0, 0},      // window update too short
      {"00000003 C2 0000", IProtocol::kBroken, 0, 0},        // live have too short
      // Peer exchange is consumed whole and delivers no node.
      {"0000002C B7 000000 11111111111111111111111111111111111111111111111111111111111111111111111111111111", 48, -1, 0},
      {"00000004 B7 000000", 8, -1, 0},
      {"00000003 B7 0000", 7, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CVmP2pProtocol codec;
    const Bytes wire = hex(c.bytes);
    CVmNode got;
    EXPECT_EQ(c.result, codec.decode(got, wire.data(), static_cast<int32_t>(wire.size())));
    // For a broken frame the type and payload columns are not compared, so their zeros in those
    // rows mean nothing.
    if (c.result > 0) {
      EXPECT_EQ(c.type, got.type);
      EXPECT_EQ(c.payload, got.payload().size());
    }
  }
}

// Have-range (16 bytes, length field 8) and instant info (44 bytes, length
// field 36) are consumed whole so the frame after them decodes on a stream.
TEST(P2pProtocol, OversizedRecordsKeepTheStreamInStep) {
  CVmP2pProtocol codec;
  Bytes stream = encode(codec, node(181, {65536, 8192, 1, 100, 50}));
  Bytes info(44, 0);
  // A length field of 36 makes a nominal frame of 40 bytes, the one size at which decode()
  // consumes 44.
  info[3] = 36;
  info[4] = 224;
  info[21] = info[22] = 1;
  stream.insert(stream.end(), info.begin(), info.end());
  const Bytes choke = encode(codec, node(0));
  stream.insert(stream.end(), choke.begin(), choke.end());

  std::vector<int32_t> types;
  size_t at = 0;
  while (at < stream.size()) {
    CVmNode got;
    const int32_t r = codec.decode(got, stream.data() + at, static_cast<int32_t>(stream.size() - at));
    // Must stop the test at once: a zero result would loop forever and a negative one would wrap
    // when added to the unsigned offset.
    ASSERT_GT(r, 0);
    types.push_back(got.type);
    if (got.type == 224) {
      EXPECT_EQ(40u, got.payload().size());
    }
    at += static_cast<size_t>(r);
  }
  EXPECT_EQ((std::vector<int32_t>{181, 224, 0}), types);

  // Either record cut short waits, and so does a have-range whose length
  // field is not 8: it is never consumed.
  CVmNode got;
  EXPECT_EQ(IProtocol::kNeedMore, codec.decode(got, stream.data(), 15));
  // The instant-info record begins at offset 16, right after the have-range, and 43 bytes is one
  // short of it.
  EXPECT_EQ(IProtocol::kNeedMore, codec.decode(got, stream.data() + 16, 43));
  // decode() sets the type to 224 before it finds the record incomplete, so this checks that it is
  // put back.
  EXPECT_EQ(-1, got.type);
  Bytes bad = stream;
  // With 12 the plain length rule would match the 16 bytes present exactly, yet the decoder must
  // still insist on 8.
  bad[3] = 12;
  EXPECT_EQ(IProtocol::kNeedMore, codec.decode(got, bad.data(), 16));
  EXPECT_EQ(-1, got.type);
}

TEST(P2pProtocol, PresetHandshakeCopiesThePresetLength) {
  CVmP2pProtocol codec;
  Bytes bytes(100);
  // Each byte equals its index, so a copy from the wrong offset cannot compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  CVmNode hs(9);
  hs.set_payload_len(88);
  // The short attempt returns before touching the node, so the preset length survives and the same
  // node can be decoded again below.
  EXPECT_EQ(IProtocol::kNeedMore, codec.decode(hs, bytes.data(), 87));
  EXPECT_EQ(88, codec.decode(hs, bytes.data(), 100));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 88), hs.payload());
  // No length is preset here, and a type 9 node without one is refused rather than made to wait.
  CVmNode empty(9);
  EXPECT_EQ(IProtocol::kBroken, codec.decode(empty, bytes.data(), 100));
}

// A stream of frames decodes to the same messages however it is split.
TEST(P2pProtocol, StreamSplitAtRandomPoints) {
  CVmP2pProtocol codec;
  Bytes stream;
  std::vector<int32_t> expect;
  for (const EncodeCase& c : kEncodeCases) {
    if (c.bt) continue;
    const CVmNode n = c.make();
    // A handshake has no length prefix; inside the stream its bytes would be misread as a frame.
    if (n.type == 9) continue;
    const Bytes f = encode(codec, n);
    stream.insert(stream.end(), f.begin(), f.end());
    // Types 8, 10 and 177 stay in the stream but not in the expected list, so the decoder has to
    // skip them without losing its place.
    if (n.type != 8 && n.type != 10 && n.type != 177) expect.push_back(n.type);
  }
  // The fixed seed gives the same splits on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<int32_t> got;
    Bytes pending;
    size_t fed = 0;
    while (fed < stream.size()) {
      // Chunks are 1 to 23 bytes, capped by what is left, so that both a frame cut into pieces and
      // several frames in one chunk can occur.
      const size_t chunk = std::min<size_t>(stream.size() - fed, 1 + rng() % 23);
      pending.insert(pending.end(), stream.begin() + static_cast<long>(fed),
                     stream.begin() + static_cast<long>(fed + chunk));
      fed += chunk;
      // One chunk may complete more than one frame, so decoding repeats until it asks for more
      // bytes. The node is new on each pass; a reused one would keep the type of the previous
      // frame when a skipped frame follows.
      for (;;) {
        CVmNode n;
        const int32_t r = codec.decode(n, pending.data(), static_cast<int32_t>(pending.size()));
        if (r == IProtocol::kNeedMore) break;
        ASSERT_GT(r, 0);
        if (n.type != -1) got.push_back(n.type);
        pending.erase(pending.begin(), pending.begin() + r);
      }
    }
    // The stream ends on a frame boundary, so leftover bytes would mean that some frame was
    // consumed at the wrong length.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(expect, got);
  }
}

TEST(P2pProtocol, DialectsAndWireIds) {
  CVmP2pProtocol own;
  CVmBtProtocol bt;
  EXPECT_EQ(1, own.dialect());
  EXPECT_EQ(0, bt.dialect());
  EXPECT_EQ(40, own.wire_id(8));
  EXPECT_EQ(8, bt.wire_id(8));
  EXPECT_EQ(-1, bt.wire_id(193));
  // Type 181 has no id here even though it is sent: encode() writes that record without asking
  // wire_id().
  EXPECT_EQ(-1, own.wire_id(181));
  int32_t pos = 0;
  EXPECT_EQ(0, own.copy_payload(nullptr, 0, pos, nullptr, 10, 1));
}

} // namespace p2_p_protocol_test
