/*
 * Exercises the chunk index through its public calls, mostly on a six-record index of chunks 100
 * to 105, and ends with a test of the sliding bit field that the downloaded-only query reads.
 * Tables of cases give a start and count with the expected sequence numbers, which seqs() flattens
 * into one string. The playlist tests compare the generated text, whose port comes from the
 * process-wide global_info(), so they set that state themselves or expect text that fits the
 * default port.
 */
#include "kernel/Task/CVmChunkInfoMgmt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "kernel/CVpGlobalInfo.h"

namespace {

// Builds consecutive chunks, both ends included. Size and address text derive from the number, so
// a test can tell whose data a record holds: chunk 7 has size 1007 and text "/seg7.ts".
std::vector<ChunkInfo> chunks(uint32_t first, uint32_t last, uint16_t duration = 6) {
  std::vector<ChunkInfo> out;
  for (uint32_t i = first; i <= last; ++i) {
    ChunkInfo c;
    c.chunk_idx = i;
    c.chunk_size = 1000 + i;
    c.chunk_start_utc = 100000 + i * duration;
    c.chunk_duration = duration;
    c.text = "/seg" + std::to_string(i) + ".ts";
    out.push_back(c);
  }
  return out;
}

// Keeps the list's order, so comparing the string checks the order of the records as well as which
// were picked.
std::string seqs(const std::list<ChunkInfo>& list) {
  std::string s;
  for (const auto& c : list)
    s += (s.empty() ? "" : " ") + std::to_string(c.chunk_idx);
  return s;
}

// The source code is 2, so these records do not have the precedence that source 1 gives.
CVmChunkInfoMgmt index_100_to_105() {
  CVmChunkInfoMgmt index;
  auto list = chunks(100, 105);
  index.insert_chunks_info(list, 2);
  return index;
}

TEST(ChunkInfoMgmt, PlainQueryPicksForwardFromStartOrTheNewest) {
  struct Case {
    uint32_t start;
    int32_t count;
    int32_t answer;
    const char* picked;
  } cases[] = {
      {0, 2, 2, "104 105"},       // no start: the newest, ascending
      {103, 2, 2, "103 104"},     // present start walks forward
      {90, 2, 2, "100 101"},      // absent, older than the newest: from the oldest
      {200, 2, 2, "104 105"},     // absent beyond the newest: the newest
      {104, 5, 2, "104 105"},     // forward walk stops at the end
      {0, 10, 6, "100 101 102 103 104 105"},
      {103, 0, -1, ""},           // count below 1
  };
  CVmChunkInfoMgmt index = index_100_to_105();
  for (const auto& c : cases) {
    std::list<ChunkInfo> out;
    EXPECT_EQ(index.get_chunks_info(out, c.start, c.count), c.answer) << c.start;
    EXPECT_EQ(seqs(out), c.picked) << c.start;
  }
  CVmChunkInfoMgmt empty;
  std::list<ChunkInfo> out;
  // An empty index answers -1 even for a valid count, which sets it apart from a query that
  // matched nothing.
  EXPECT_EQ(empty.get_chunks_info(out, 0, 2), -1);
  EXPECT_EQ(empty.last_chunk_idx(), 0u);
}

TEST(ChunkInfoMgmt, DownloadedOnlyQuerySkipsMissingChunksAndTopsUpFromOlderOnes) {
  CVmChunkInfoMgmt index = index_100_to_105();
  CVpSlidingBitField bits;
  // The base comes first because set() refuses numbers below it. Chunks 102 and 104 stay clear and
  // play the missing ones.
  bits.set_base(100);
  for (uint32_t s : {100u, 101u, 103u, 105u})
    bits.set(s);
  struct Case {
    uint32_t start;
    int32_t count;
    bool only;
    int32_t answer;
    const char* picked;
  } cases[] = {
      {102, 2, true, 2, "103 105"},    // 102 and 104 are skipped
      {105, 3, true, 3, "101 103 105"},// forward finds 105 only; older ones fill in front
      {0, 2, true, 2, "103 105"},      // newest downloaded
      {0, 2, false, 2, "104 105"},
      {104, 2, false, 2, "104 105"},
  };
  for (const auto& c : cases) {
    std::list<ChunkInfo> out;
    // The same index and bits serve all the cases, since the query is const and only fills the
    // fresh list.
    EXPECT_EQ(index.get_chunks_info(bits, out, c.start, c.count, c.only), c.answer) << c.start;
    EXPECT_EQ(seqs(out), c.picked) << c.start;
  }
}

TEST(ChunkInfoMgmt, PlaylistListsLocalAddressesAndMovesTheStart) {
  // Stored in network order, as build_playlist converts it back with ntohs.
  global_info().set_web_server_port(htons(8808));
  CVmChunkInfoMgmt index = index_100_to_105();
  index.set_hash_text(std::string(40, 'B'));
  // Left without a bit set: it has no effect while `downloaded_only` is false, and makes the query
  // pick nothing once it is true.
  CVpSlidingBitField none;
  std::string text;
  uint32_t start = 0;
  // Start 0 picks the newest two, 104 and 105, so the media sequence is 104 and the start moves to
  // 105.
  ASSERT_EQ(index.get_m3u8(none, text, start, 2, false), 2);
  EXPECT_EQ(start, 105u);
  std::string url = "http://127.0.0.1:8808/live/" + std::string(40, 'B') + "?seq=";
  EXPECT_EQ(text, "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:104\n#EXTINF:6,\n" + url +
                      "104\n#EXTINF:6,\n" + url + "105\n");

  start = 103;
  // A start that is present is itself listed: 103 and 104 are picked, and the start ends on 104.
  ASSERT_EQ(index.get_m3u8(none, text, start, 2, false), 2);
  EXPECT_EQ(start, 104u);

  // Nothing downloaded: text and start stay as they were.
  std::string before = text;
  EXPECT_EQ(index.get_m3u8(none, text, start, 2, true), 0);
  EXPECT_EQ(text, before);
  EXPECT_EQ(start, 104u);
  // A count below 1 is refused before the index is queried.
  EXPECT_EQ(index.get_m3u8(none, text, start, 0, false), -1);
}

TEST(ChunkInfoMgmt, PlaylistSkipsEmptyChunksAndWritesDurationTenForZero) {
  // The durations are left at their default, which the expected "#EXTINF:10" requires to be 0.
  std::list<ChunkInfo> list(2);
  list.front().chunk_idx = 7;
  list.front().chunk_size = 0; // skipped
  list.back().chunk_idx = 8;
  list.back().chunk_size = 5;
  // Old content shows that the builder replaces the text instead of appending to it.
  std::string text = "stale";
  // Counted, though only one record writes an entry.
  EXPECT_EQ(CVmChunkInfoMgmt::build_playlist("H", text, list, 0, 7), 2);
  // The media sequence is the argument 7, although chunk 7 itself writes no entry. Port 8808
  // appears both when it was set and when the port is still 0.
  EXPECT_EQ(text, "#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:10,\n"
                  "http://127.0.0.1:8808/live/H?seq=8\n");

  // With no chunks the three header lines are still written and the answer is 0.
  EXPECT_EQ(CVmChunkInfoMgmt::build_playlist("H", text, {}, 6, 0), 0);
  EXPECT_EQ(text, "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n");
}

// The player on this device reads the chunks from the loopback address,
// also when the device has an address on its network.
TEST(ChunkInfoMgmt, PlaylistAddressesUseTheLoopbackAddressAndTheBoundPort) {
  struct Case {
    const char* ip;   // dotted, "" for none
    uint16_t port;    // host order, 0 before the web server is bound
    const char* prefix;
  };
  const Case cases[] = {
      {"", 0, "http://127.0.0.1:8808/live/"},
      {"", 8810, "http://127.0.0.1:8810/live/"},
      {"192.168.1.20", 0, "http://127.0.0.1:8808/live/"},
      {"10.0.0.7", 50123, "http://127.0.0.1:50123/live/"},
  };
  std::list<ChunkInfo> list(1);
  list.front().chunk_idx = 3;
  list.front().chunk_size = 9;
  for (const auto& c : cases) {
    // Zeroed, so a case without an address stores 0 as the local address.
    in_addr address{};
    if (*c.ip != 0) {
      // inet_pton returns 1 only for a valid dotted address, so a typing error in the table stops
      // the test here.
      ASSERT_EQ(::inet_pton(AF_INET, c.ip, &address), 1);
    }
    global_info().set_local_ip(address.s_addr);
    global_info().set_web_server_port(htons(c.port));
    std::string text;
    ASSERT_EQ(CVmChunkInfoMgmt::build_playlist("KEY", text, list, 6, 3), 1);
    // The newlines on both sides make the match cover a whole line, so a different host or extra
    // text after the number would fail.
    EXPECT_NE(text.find(std::string("\n") + c.prefix + "KEY?seq=3\n"), std::string::npos) << c.prefix << "\n" << text;
  }
  // global_info() is shared by all tests in the process, so the address and port are put back to
  // "none" for those that follow.
  global_info().set_local_ip(0);
  global_info().set_web_server_port(0);
}

TEST(ChunkInfoMgmt, SourceOneUpgradesAKnownChunkButNeverItsSize) {
  CVmChunkInfoMgmt index;
  auto first = chunks(7, 7);
  index.insert_chunks_info(first, 2);
  // The same number with another size and address, so any field taken from the second announcement
  // would show.
  auto again = chunks(7, 7);
  again[0].chunk_size = 99;
  again[0].text = "/other.ts";
  index.insert_chunks_info(again, 3); // another non-1 source: nothing changes
  ChunkInfo got;
  ASSERT_EQ(index.get_chunk_info(7, got), 0);
  EXPECT_EQ(got.from, 2u);
  EXPECT_EQ(got.text, "/seg7.ts");
  // Source 1 takes over the source code and the address text; the size stays 1007 from the first
  // announcement, not 99.
  index.insert_chunks_info(again, 1);
  ASSERT_EQ(index.get_chunk_info(7, got), 0);
  EXPECT_EQ(got.from, 1u);
  EXPECT_EQ(got.text, "/other.ts");
  EXPECT_EQ(got.chunk_size, 1007u);
  EXPECT_EQ(again[0].from, 1u); // the caller's list is stamped too

  // After erasing, the lookup gives -1 instead of an old copy.
  index.erase_chunk(7);
  EXPECT_FALSE(index.has_chunk(7));
  EXPECT_EQ(index.get_chunk_info(7, got), -1);
  index.erase_chunk(7); // absent: nothing happens
}

TEST(ChunkInfoMgmt, TheIndexKeepsTheNewestRecordsWithinItsBound) {
  CVmChunkInfoMgmt index;
  const uint32_t cap = CVmChunkInfoMgmt::kMaxRecords;
  uint32_t last = 0;
  // Batches start at 1, 1001 and so on up to 16001, so 17000 chunks go in and the bound of 8192 is
  // first passed in the ninth batch.
  for (uint32_t first = 1; first <= 2 * cap; first += 1000) {
    auto list = chunks(first, first + 999);
    index.insert_chunks_info(list, 2);
    last = first + 999;
  }
  EXPECT_EQ(index.size(), cap);
  EXPECT_EQ(index.last_chunk_idx(), last);
  EXPECT_FALSE(index.has_chunk(1));
  // Checks both sides of the cut: with 17000 as the newest, 8809 is the oldest record kept and
  // 8808 the last one dropped.
  EXPECT_TRUE(index.has_chunk(index.last_chunk_idx() - cap + 1));
  EXPECT_FALSE(index.has_chunk(index.last_chunk_idx() - cap));
}

TEST(SlidingBitField, BitsBelowTheBaseReadClearAndFarOnesAreRefused) {
  CVpSlidingBitField bits;
  bits.set_base(5000);
  EXPECT_FALSE(bits.set(4999));
  EXPECT_TRUE(bits.set(5002));
  // The span is exclusive: a number exactly kMaxSpan above the base is already refused.
  EXPECT_FALSE(bits.set(5000 + CVpSlidingBitField::kMaxSpan));
  EXPECT_TRUE(bits.test(5002));
  // The string runs from the lowest number up, so 5000 to 5003 with only 5002 set reads "0010".
  EXPECT_EQ(bits.extract(5000, 4).to_string(), "0010");
  // Moving the base past 5002 drops its bit: it reads clear and no longer counts.
  bits.set_base(5003);
  EXPECT_FALSE(bits.test(5002));
  EXPECT_EQ(bits.set_count(), 0u);
}

} // namespace
