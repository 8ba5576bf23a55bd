/*
 * Runs the parser over small files put together in memory and served by memory_querier. Most tests
 * build a byte string from box helpers, pass it through parse_bytes and check the recorded media
 * range, the box tree or the refusal. The read counter shows that media data is skipped, and the
 * tables of broken and fragmented layouts pin down what must be refused. Where a test needs the
 * querier or the record afterwards, it creates them itself and uses the longer parse_bytes.
 */
#include "mp4_explorer/mp4_file_parser.h"

#include <gtest/gtest.h>

#include "mp4_explorer/mp4_test_support.h"

namespace {

using namespace mp4_test;

// The caller owns the record and the querier, so it can look at offsets, boxes and the read count
// after the parse.
int parse_bytes(const std::string& bytes, mp4_content_t& content, memory_querier& q) {
  q.files["f"] = bytes;
  return parse_file(content, &q, "", "f");
}

// For tests that only need the result; the record is dropped on return.
int parse_bytes(const std::string& bytes) {
  memory_querier q;
  mp4_content_t content;
  return parse_bytes(bytes, content, q);
}

TEST(Mp4FileParser, SizeZeroMdatRunsToTheEndOfTheFile) {
  // ftyp (24 bytes), then moov, then an mdat of size 0 in a 1,000,000-byte file.
  const std::string head = box("ftyp", "isom" + u32(0) + "isom" + "mp41") + tiny_moov(0);
  std::string bytes = head + u32(0) + "mdat";
  // The filler has no length of its own in the mdat header, so the parser must derive it from the
  // file size.
  bytes.resize(1000000, 'x');
  memory_querier q;
  mp4_content_t content;
  ASSERT_EQ(parse_bytes(bytes, content, q), 0);
  EXPECT_EQ(content.media_offset, head.size() + 8);
  // The media is what remains of the 1,000,000 bytes after the head and the 8-byte mdat header.
  EXPECT_EQ(content.media_size, 1000000 - head.size() - 8);
  ASSERT_NE(content.moov, nullptr);
  ASSERT_EQ(content.moov->_traks.size(), 1u);
  EXPECT_EQ(content.moov->_traks[0]->_mdia->_hdlr->handler_type(), "vide");
  // The media is skipped, not read.
  EXPECT_LE(q.reads, 2);
}

TEST(Mp4FileParser, MdatBeforeMoovIsSkippedWithoutReading) {
  // Far larger than one 8192-byte read, so the window holds only the beginning of the media when
  // the parser skips it.
  const std::string media(100000, 'm');
  const std::string bytes = ftyp() + box("mdat", media) + tiny_moov(40);
  memory_querier q;
  mp4_content_t content;
  ASSERT_EQ(parse_bytes(bytes, content, q), 0);
  EXPECT_EQ(content.media_offset, ftyp().size() + 8);
  EXPECT_EQ(content.media_size, media.size());
  EXPECT_LE(q.reads, 3); // the first chunk, then the moov
}

TEST(Mp4FileParser, LargeSizeMdatHeader) {
  const std::string media(300, 'm');
  // The 64-bit size counts its own 16-byte header: 300 bytes of media are written as 316. The
  // payload therefore starts 16 bytes after the moov, not 8.
  const std::string bytes = ftyp() + tiny_moov(0) + u32(1) + "mdat" + be(media.size() + 16, 8) + media;
  mp4_content_t content;
  memory_querier q;
  ASSERT_EQ(parse_bytes(bytes, content, q), 0);
  EXPECT_EQ(content.media_offset, ftyp().size() + tiny_moov(0).size() + 16);
  EXPECT_EQ(content.media_size, media.size());
}

TEST(Mp4FileParser, TwoMdatsKeepTheSecond) {
  // The two payloads differ in length, 4 and 6 bytes, so the size alone shows which one was kept.
  const std::string bytes = ftyp() + box("mdat", "aaaa") + tiny_moov(0) + box("mdat", "bbbbbb");
  mp4_content_t content;
  memory_querier q;
  ASSERT_EQ(parse_bytes(bytes, content, q), 0);
  EXPECT_EQ(content.media_size, 6u);
  // The second payload is the last 6 bytes of the file.
  EXPECT_EQ(content.media_offset, bytes.size() - 6);
}

TEST(Mp4FileParser, UnknownBoxesAreLeavesAndTopLevelTrakIsALeaf) {
  std::string moov = tiny_moov(0);
  // Append a udta box inside moov: grow the moov size by its length.
  const std::string udta = box("udta", "abcd");
  // substr(8) cuts off the old header, which is replaced by one with the larger size.
  moov = u32(moov.size() + udta.size()) + "moov" + moov.substr(8) + udta;
  const std::string bytes = ftyp() + box("trak", "12345678") + moov + box("mdat", "x");
  mp4_content_t content;
  memory_querier q;
  ASSERT_EQ(parse_bytes(bytes, content, q), 0);
  const Box* last = content.moov->_children.back().get();
  EXPECT_EQ(last->_type, "udta");
  EXPECT_TRUE(dynamic_cast<const uknw_box*>(last) != nullptr);
  // Index 1, because the ftyp comes first.
  EXPECT_EQ(content.top_boxes[1]->_type, "trak");
  // The payload "12345678" is not a valid child box, so treating this trak as a container would
  // fail the parse.
  EXPECT_TRUE(content.top_boxes[1]->_children.empty());
}

TEST(Mp4FileParser, HeaderStraddlingAChunkBoundary) {
  // The first box ends 5 bytes before the 8192-byte chunk boundary.
  const std::string pad = box("free", std::string(8192 - ftyp().size() - 8 - 5, 'f'));
  // ftyp and pad fill 8187 bytes, so 5 bytes of the moov header arrive with the first read and 3
  // with the second.
  const std::string bytes = ftyp() + pad + tiny_moov(0) + box("mdat", "x");
  EXPECT_EQ(parse_bytes(bytes), 0);
}

TEST(Mp4FileParser, MalformedFilesAnswerMinusOne) {
  const std::string good_tail = tiny_moov(0) + box("mdat", "x");
  std::string overrun_child = tiny_moov(0);
  overrun_child.replace(0, 4, u32(overrun_child.size() - 1)); // child ends one byte after moov
  // The stts claims 0x7FFFFFFF entries but carries the bytes of one.
  std::string huge_count = ftyp() + box("moov", box("trak", box("mdia", box("minf", box("stbl",
      box("stts", full(u32(0x7FFFFFFF) + u32(1) + u32(1)))))))) + box("mdat", "x");
  std::string trailing_bytes = tiny_moov(0);
  // The moov grows by 4 bytes holding the number 100. Read as a header, they give a box of size
  // 100 where only 4 bytes of the parent remain.
  trailing_bytes = u32(trailing_bytes.size() + 4) + "moov" + trailing_bytes.substr(8) + u32(100);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"box size 5", ftyp() + u32(5) + "moov" + good_tail},
      {"four spaces", ftyp() + u32(16) + "    " + std::string(8, 0) + good_tail},
      {"four zero bytes", ftyp() + u32(16) + std::string(4, '\0') + std::string(8, 0) + good_tail},
      {"large size below 16", ftyp() + u32(1) + "free" + be(12, 8) + good_tail},
      {"no mdat", ftyp() + tiny_moov(0)},
      {"empty mdat", ftyp() + tiny_moov(0) + box("mdat", "")},
      {"no moov", ftyp() + box("mdat", "x")},
      {"no ftyp", good_tail},
      {"child overruns parent", ftyp() + overrun_child + box("mdat", "x")},
      {"box overruns file", ftyp() + good_tail.substr(0, good_tail.size() - 1)},
      {"truncated header", ftyp() + "moo"},
      {"oversized count", huge_count},
      {"container ends in 4 stray bytes", ftyp() + trailing_bytes + box("mdat", "x")},
      {"hdlr shorter than 24", ftyp() + box("moov", box("trak", box("mdia", box("hdlr", full("vide"))))) + box("mdat", "x")},
      {"leaf too large to hold", ftyp() + u32(1) + "free" + be(kMp4MaxLeafPayload + 17, 8)},
  };
  // The name in the message tells which layout was wrongly accepted.
  for (const auto& c : cases) EXPECT_EQ(parse_bytes(c.bytes), -1) << c.name;
  // Sanity: the good layout parses.
  EXPECT_EQ(parse_bytes(ftyp() + good_tail), 0);
}

// Samples in movie fragments are not read, so a fragmented file is refused
// rather than answered with empty (or first-part-only) tables.
TEST(Mp4FileParser, FragmentedFilesAreRefusedWithTheReason) {
  // A minimal mvex, which marks the movie as fragmented even when no moof follows.
  const std::string trex = box("mvex", box("trex", full(std::string(20, '\0'))));
  // The tiny moov is unwrapped with substr(8) and wrapped again, so box computes the size with the
  // mvex included.
  const std::string moov_mvex = box("moov", tiny_moov(0).substr(8) + trex);
  const std::string fragment = box("moof", box("mfhd", full(u32(1)))) + box("mdat", "xyz");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty moov and fragments", ftyp() + moov_mvex + fragment + fragment},
      {"moov with samples, then fragments", ftyp() + tiny_moov(0) + box("mdat", "x") + fragment},
      {"mvex without a fragment yet", ftyp() + moov_mvex + box("mdat", "x")},
  };
  // The first layout has both marks, the second only a moof and the third only an mvex, so each
  // mark must be enough by itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_querier q;
    mp4_content_t content;
    EXPECT_EQ(parse_bytes(c.bytes, content, q), -1);
    // rfind with position 0 matches only at the start, which makes this a prefix test that leaves
    // the rest of the wording free.
    EXPECT_EQ(content.error.rfind("fragmented MP4", 0), 0u) << content.error;
  }
  // Other refusals say what they are, too.
  memory_querier q;
  mp4_content_t content;
  // A plain mdat after the ftyp carries no fragment mark, so the check for a missing moov is
  // reached.
  EXPECT_EQ(parse_bytes(ftyp() + box("mdat", "x"), content, q), -1);
  EXPECT_EQ(content.error, "no moov box");
}

TEST(Mp4FileParser, QuerierFailures) {
  memory_querier q;
  mp4_content_t content;
  // A null querier is refused before any use of it.
  EXPECT_EQ(parse_file(content, nullptr, "", "f"), -1);
  EXPECT_EQ(parse_file(content, &q, "", "missing"), -1);
  q.short_read_at = 0;
  mp4_content_t other;
  // The same layout parses in the tests above, so the refusal comes from the querier setting and
  // not from the bytes.
  EXPECT_EQ(parse_bytes(ftyp() + tiny_moov(0) + box("mdat", "x"), other, q), -1);
}

// Every truncation of a valid file must fail cleanly; no read leaves the data.
TEST(Mp4FileParser, EveryTruncationFailsCleanly) {
  const std::string bytes = ftyp() + tiny_moov(0) + box("mdat", "xyz");
  // Stops one short of the full length, which would parse. A cut inside a box makes its header
  // incomplete or its size overrun the file; a cut between boxes leaves the moov or the mdat
  // missing.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(parse_bytes(bytes.substr(0, n)), -1) << n;
}

} // namespace
