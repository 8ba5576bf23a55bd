/*
 * Checks how playlist text becomes chunk records, and what makes a segment or a whole playlist
 * drop out. The helpers header(), segment() and segment_with() compose the text, parse() runs one
 * parser over it and returns the results, and summary() flattens the records to a string that the
 * tables can compare. Start times are checked against utc(), which relies on the C library and not
 * on the parser's arithmetic. The last tests run ffmpeg to get playlists from a real muxer, add
 * the service's tags to them, and are skipped where ffmpeg is unavailable.
 */
#include "kernel/source/CVmLiveM3u8Parser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/media/media_fixtures.h"

namespace {

namespace fs = std::filesystem;

// UTC seconds of a wall-clock time, through the C library (an oracle
// independent of the parser's own day count).
uint32_t utc(int year, int month, int day, int hour, int minute, int second) {
  // timegm reads the fields as UTC, where mktime would apply the machine's zone. tm counts years
  // from 1900 and months from 0, so 2014-12 is stored as 114 and 11.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<uint32_t>(::timegm(&tm));
}

// Start time of the playlists below: 2014-12-01T12:00:00 at UTC+8.
const uint32_t kT0 = utc(2014, 12, 1, 4, 0, 0);

// "seq/size/duration/path" per record, space-separated.
std::string summary(const std::vector<ChunkInfo>& records) {
  // A path starts with its own slash, so it shows after the separator as a double one:
  // 5/1000/6//live/seg5.ts. The start time is left out of the string and has tests of its own.
  std::string out;
  for (const auto& r : records) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.chunk_idx) + "/" + std::to_string(r.chunk_size) + "/" +
           std::to_string(r.chunk_duration) + "/" + r.text;
  }
  return out;
}

// The out-values start at -7, which the parser never writes, since it stores 0 for negative
// numbers; a -7 left afterwards means that they were not set.
struct Parsed {
  int32_t result = 0;
  int16_t target_duration = -7;
  int32_t media_sequence = -7;
  std::vector<ChunkInfo> records;
};

// The parser is taken by value, so the caller's object keeps its old state. Tests that ask ended()
// or refusal() afterwards must call the parser directly.
Parsed parse(const std::string& text, CVmLiveM3u8Parser parser = CVmLiveM3u8Parser()) {
  Parsed p;
  p.result = parser.parse(text, p.records, p.target_duration, p.media_sequence);
  return p;
}

// One segment of the service's playlist: its tags and an absolute address.
std::string segment_with(uint32_t seq, const std::string& size, const std::string& extinf = "6.0,",
                         const std::string& address = "") {
  // Five lines with the address last, because the address line closes the record: a tag after it
  // would count for the next segment. The size is text so that a case can pass what no uint32_t
  // holds, such as -10 or 4294967296. extinf needs its closing comma, since the parser cuts the
  // last character of the value: "6.0," gives 6, but "6" would read as 0.
  return "#EXTINF:" + extinf + "\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n#EXT-VELMORIN-CHUNKSIZE:" + size +
         "\n#EXT-VELMORIN-CHUNKSEQ:" + std::to_string(seq) + "\n" +
         (address.empty() ? "http://ms.example:8080/live/seg" + std::to_string(seq) + ".ts" : address) + "\n";
}

std::string segment(uint32_t seq, uint32_t size, const std::string& extinf = "6.0,",
                    const std::string& address = "") {
  return segment_with(seq, std::to_string(size), extinf, address);
}

std::string header(int target, int sequence) {
  // A 0 for either number switches its filter off: target 0 puts no limit on durations, and
  // sequence 0 drops no chunk for being too low.
  return "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n#EXT-X-MEDIA-SEQUENCE:" +
         std::to_string(sequence) + "\n";
}

TEST(LiveM3u8Parser, PlaylistsBecomeCompleteRecordsOnly) {
  // With 41.ts appended and the whole split at its underscores, the third and fourth parts are
  // 20141201 and 120000 and the fifth is 41.ts, the places from which the parser takes start time
  // and number.
  const std::string url_named = "http://ms.example/live/ch_x_20141201_120000_";
  struct Case {
    const char* name;
    std::string text;
    int16_t target;
    int32_t sequence;
    std::string records;
  };
  // Limits are inclusive: with target 3 a duration of 3 stays and 4 goes, with sequence 7 chunk 7
  // stays and 6 goes. A number out of range costs the record only where 0 makes it incomplete:
  // size 4294967296 reads as 0 and drops the segment, while duration 70000 exceeds 16 bits, reads
  // as 0 and the record stays. In the row about tags after an address, two.ts is lost because the
  // size 5 was used up by one.ts.
  const std::vector<Case> cases = {
      {"service playlist", header(6, 5) + segment(5, 1000) + segment(6, 2000, "5.5,"), 6, 5,
       "5/1000/6//live/seg5.ts 6/2000/5//live/seg6.ts"},
      {"standard playlist without the size tag",
       header(6, 5) + "#EXTINF:6.0,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\nhttp://ms.example/a_b_20141201_"
                      "120000_5.ts\n",
       6, 5, ""},
      {"fractions are dropped", header(0, 0) + segment(9, 10, "10.5,"), 0, 0, "9/10/10//live/seg9.ts"},
      {"longer than the target duration", header(3, 0) + segment(1, 10, "4,") + segment(2, 10, "3,"), 3, 0,
       "2/10/3//live/seg2.ts"},
      {"below the media sequence", header(6, 7) + segment(6, 10) + segment(7, 10), 6, 7, "7/10/6//live/seg7.ts"},
      {"media sequence 0 drops nothing", header(6, 0) + segment(1, 10) + segment(2, 10), 6, 0,
       "1/10/6//live/seg1.ts 2/10/6//live/seg2.ts"},
      {"number and start from the file name",
       header(6, 0) + "#EXTINF:6,\n#EXT-VELMORIN-CHUNKSIZE:77\n" + url_named + "41.ts\n", 6, 0,
       "41/77/6//live/ch_x_20141201_120000_41.ts"},
      {"once the sequence tag appeared, names never give the number",
       header(6, 0) + segment(3, 10) + "#EXTINF:6,\n#EXT-VELMORIN-CHUNKSIZE:77\n" + url_named + "41.ts\n", 6, 0,
       "3/10/6//live/seg3.ts"},
      {"a blank line changes nothing", header(6, 0) + segment(1, 10) + "\n\n" + segment(2, 10), 6, 0,
       "1/10/6//live/seg1.ts 2/10/6//live/seg2.ts"},
      {"no path after the host", header(6, 0) + segment(1, 10, "6,", "http://ms.example") + segment(2, 10), 6, 0,
       "2/10/6//live/seg2.ts"},
      {"tags after an address belong to the next one",
       header(6, 0) + "#EXT-VELMORIN-CHUNKSIZE:5\n"
                      "#EXTINF:6,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n#EXT-VELMORIN-CHUNKSEQ:1\n"
           "http://ms.example/live/one.ts\n#EXT-VELMORIN-CHUNKSEQ:2\nhttp://ms.example/live/two.ts\n",
       6, 0, "1/5/6//live/one.ts"},
      {"CRLF lines keep no carriage return in the path",
       "#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXTINF:6.0,\r\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\r\n"
       "#EXT-VELMORIN-CHUNKSIZE:10\r\n#EXT-VELMORIN-CHUNKSEQ:4\r\nhttp://ms.example/live/s4.ts\r\n",
       6, 0, "4/10/6//live/s4.ts"},
      {"a path that would break a request line",
       header(6, 0) + segment(1, 10, "6,", "http://ms.example/live/a b.ts") +
           segment(2, 10, "6,", "http://ms.example/live/a\tb.ts") + segment(3, 10),
       6, 0, "3/10/6//live/seg3.ts"},
      {"numbers outside their field read as 0",
       "#EXT-X-TARGETDURATION:-3\n#EXT-X-MEDIA-SEQUENCE:99999999999\n" + segment(1, 10) +
           segment_with(2, "-10") + segment_with(3, "4294967296") + segment(4, 10, "70000,"),
       0, 0, "1/10/6//live/seg1.ts 4/10/0//live/seg4.ts"},
      {"https and relative addresses need a playlist path",
       header(6, 0) + segment(1, 10, "6,", "https://ms.example/live/s1.ts") + segment(2, 10, "6,", "s2.ts"), 6, 0,
       ""},
      {"last line without a newline", header(6, 0) + segment(1, 10).substr(0, segment(1, 10).size() - 1), 6, 0,
       "1/10/6//live/seg1.ts"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(summary(p.records), c.records) << c.name;
    EXPECT_EQ(p.result, static_cast<int32_t>(p.records.size())) << c.name;
    EXPECT_EQ(p.target_duration, c.target) << c.name;
    EXPECT_EQ(p.media_sequence, c.sequence) << c.name;
  }
}

TEST(LiveM3u8Parser, StartTimeComesFromTheDateTagOrTheFileName) {
  const Parsed tagged = parse(header(6, 0) + segment(1, 10));
  ASSERT_EQ(tagged.result, 1);
  EXPECT_EQ(tagged.records[0].chunk_start_utc, kT0);

  // The name gives the time only when no date tag gave one.
  const std::string named = "#EXT-VELMORIN-CHUNKSIZE:5\nhttp://ms.example/live/ch_x_20141201_130000_8.ts\n";
  const Parsed from_name = parse(named);
  ASSERT_EQ(from_name.result, 1);
  EXPECT_EQ(from_name.records[0].chunk_start_utc, kT0 + 3600);
  const Parsed both = parse("#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n" + named);
  ASSERT_EQ(both.result, 1);
  EXPECT_EQ(both.records[0].chunk_start_utc, kT0);

  // An "_" in the host counts: the parts shift and the date no longer reads.
  const Parsed shifted = parse("#EXT-VELMORIN-CHUNKSIZE:5\nhttp://ms_1.example/live/ch_x_20141201_130000_8.ts\n");
  // The extra part moves x into the place of the date: x20141201 has no leading digits for a year,
  // so the start time is 0. The chunk number then reads as 130000, but a record without a start
  // time is dropped.
  EXPECT_EQ(shifted.result, 0);
}

TEST(LiveM3u8Parser, EmptyTextLeavesEverythingAsItWas) {
  CVmLiveM3u8Parser parser;
  // Filled beforehand, so that a cleared list or an overwritten value would show: for an empty
  // text the parser returns before it resets anything.
  std::vector<ChunkInfo> records(2);
  records[0].chunk_idx = 42;
  int16_t target = 9;
  int32_t sequence = 11;
  EXPECT_EQ(parser.parse("", records, target, sequence), -1);
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].chunk_idx, 42u);
  EXPECT_EQ(target, 9);
  EXPECT_EQ(sequence, 11);

  // Any other text replaces the list, even when nothing is found.
  EXPECT_EQ(parser.parse("\n", records, target, sequence), 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(target, 0);
  EXPECT_EQ(sequence, 0);
}

TEST(LiveM3u8Parser, DatesAreUtcPlusEightWallClock) {
  using Form = CVmLiveM3u8Parser::DateForm;
  struct Case {
    const char* text;
    Form form;
    uint32_t expected;
  };
  // Eight hours come off a valid text, which may change the day: 07:00 on 2016-03-01 becomes 23:00
  // on the leap day. A zone in the text has no say: 23:00:00.125+0000 still gives 15:00. Results
  // that do not fit become 0 as well: 07:59:59 on 1970-01-01 would be -1, and the year 2200 lies
  // past 32 unsigned bits of seconds. A text that stops at the minutes has nothing at offset 17,
  // where the seconds are read.
  const std::vector<Case> cases = {
      {"2014-01-15T08:00:00", Form::kSeparated, utc(2014, 1, 15, 0, 0, 0)},
      {"2014-02-28T23:59:59", Form::kSeparated, utc(2014, 2, 28, 15, 59, 59)},
      {"2016-02-29T08:00:00", Form::kSeparated, utc(2016, 2, 29, 0, 0, 0)},
      {"2016-03-01T07:00:00", Form::kSeparated, utc(2016, 2, 29, 23, 0, 0)},
      {"2000-12-31T23:00:00.125+0000", Form::kSeparated, utc(2000, 12, 31, 15, 0, 0)},
      {"2014/12/01 12:00:00Z", Form::kSeparated, kT0},
      {"20141201120000", Form::kCompact, kT0},
      {"20990101000000", Form::kCompact, utc(2098, 12, 31, 16, 0, 0)},
      // Missing or impossible fields, and times before the epoch.
      {"", Form::kSeparated, 0},
      {"2014-12-01T12:00", Form::kSeparated, 0},
      {"2014-13-01T12:00:00", Form::kSeparated, 0},
      {"2014-00-01T12:00:00", Form::kSeparated, 0},
      {"2014-12-01T24:00:00", Form::kSeparated, 0},
      {"1970-01-01T07:59:59", Form::kSeparated, 0},
      {"2200-01-01T00:00:00", Form::kSeparated, 0},
      {"abcd-12-01T12:00:00", Form::kSeparated, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CVmLiveM3u8Parser::convert_date(c.text, c.form), c.expected) << c.text;
}

TEST(LiveM3u8Parser, RelativeAddressesResolveAgainstThePlaylistFolder) {
  const std::string text = header(6, 0) + segment(1, 10, "6,", "s1.ts") + segment(2, 10, "6,", "/other/s2.ts") +
                           segment(3, 10, "6,", "https://ms.example/live/s3.ts") +
                           segment(4, 10, "6,", "http://ms.example/abs/s4.ts") + "#EXT-X-ENDLIST\n";
  // The query contains a slash, so it must be cut off before the last slash is searched; otherwise
  // the folder would run on to x=/ and not end at /livestream/chan/.
  CVmLiveM3u8Parser parser("/livestream/chan/abc.m3u8?seq=3&x=/y");
  std::vector<ChunkInfo> records;
  int16_t target = 0;
  int32_t sequence = 0;
  ASSERT_EQ(parser.parse(text, records, target, sequence), 4);
  EXPECT_EQ(summary(records),
            "1/10/6//livestream/chan/s1.ts 2/10/6//other/s2.ts 3/10/6//live/s3.ts 4/10/6//abs/s4.ts");
  EXPECT_TRUE(parser.ended());
  EXPECT_EQ(parser.parse(header(6, 0), records, target, sequence), 0);
  EXPECT_FALSE(parser.ended());

  // Without a slash in the playlist path the folder is the root, so s1.ts becomes /s1.ts.
  CVmLiveM3u8Parser bare("top.m3u8");
  EXPECT_EQ(summary(parse(segment(1, 10, "6,", "s1.ts"), bare).records), "1/10/6//s1.ts");
}

TEST(LiveM3u8Parser, HostileSizesAreBounded) {
  // An overlong address line drops its own segment only.
  const std::string long_url = "http://ms.example/" + std::string(CVmLiveM3u8Parser::kMaxLineLength, 'a');
  // Dropping the long line also clears the tags gathered for it, so that they cannot pass to the
  // next address.
  EXPECT_EQ(summary(parse(segment(1, 10, "6,", long_url) + segment(2, 10)).records), "2/10/6//live/seg2.ts");
  // An overlong tag line is skipped; the segment around it survives.
  const std::string long_tag = "#EXT-X-KEY:" + std::string(CVmLiveM3u8Parser::kMaxLineLength, 'k') + "\n";
  EXPECT_EQ(summary(parse(long_tag + segment(3, 10)).records), "3/10/6//live/seg3.ts");

  // Lines beyond the cap are not read: a segment is five lines, its address
  // the last of them.
  const size_t cap = CVmLiveM3u8Parser::kMaxLines;
  // cap - 5 blank lines and the five of the segment make exactly cap, so the address is the last
  // line read. One blank line more pushes it past the cap, and tags alone make no record.
  EXPECT_EQ(parse(std::string(cap - 5, '\n') + segment(1, 10)).result, 1);
  EXPECT_EQ(parse(std::string(cap - 4, '\n') + segment(1, 10)).result, 0);

  // Records beyond the cap are not reported.
  std::string many;
  // 5 * 10005 = 50025 lines stay under the line cap, and numbers 1 to 10000 lie within the spread,
  // so the record cap is the limit that acts here.
  for (uint32_t seq = 1; seq <= CVmLiveM3u8Parser::kMaxChunks + 5; ++seq) many += segment(seq, 10);
  EXPECT_EQ(parse(many).result, static_cast<int32_t>(CVmLiveM3u8Parser::kMaxChunks));

  // Huge digit runs saturate instead of overflowing.
  EXPECT_EQ(parse("#EXT-VELMORIN-CHUNKSEQ:" + std::string(5000, '9') + "\n").result, 0);
}

TEST(LiveM3u8Parser, HostileNumbersDropTheirRecordsButOrderDoesNot) {
  const uint32_t spread = CVmLiveM3u8Parser::kMaxChunkSpread;
  const uint32_t big = CVmLiveM3u8Parser::kMaxChunkSize;
  struct Case {
    const char* name;
    std::string text;
    std::string records;
  };
  // With a spread of 10000, numbers 5 and 10004 are 9999 apart and both stay, while 10005 is 10000
  // away and goes; downwards from 10005, 6 stays and 5 goes. The distance is taken from the first
  // record, not from the previous one. Chunk 2147483648 is one past the signed 32-bit range and
  // reads as 0. The duration 1e9 reads as 1, because the digits stop at the e.
  const std::vector<Case> cases = {
      {"chunk numbers past the signed 32-bit range", segment(2147483647u, 10) + segment(2147483648u, 10),
       "2147483647/10/6//live/seg2147483647.ts"},
      {"a jump of the spread or more", segment(5, 10) + segment(5 + spread - 1, 10) + segment(5 + spread, 10),
       "5/10/6//live/seg5.ts " + std::to_string(5 + spread - 1) + "/10/6//live/seg" + std::to_string(5 + spread - 1) +
           ".ts"},
      {"a jump of the spread or more below the first",
       segment(5 + spread, 10) + segment(6, 10) + segment(5, 10),
       std::to_string(5 + spread) + "/10/6//live/seg" + std::to_string(5 + spread) + ".ts 6/10/6//live/seg6.ts"},
      // Every complete record is reported, whatever its order.
      {"numbers going back or repeating", segment(7, 10) + segment(6, 10) + segment(7, 10) + segment(8, 10),
       "7/10/6//live/seg7.ts 6/10/6//live/seg6.ts 7/10/6//live/seg7.ts 8/10/6//live/seg8.ts"},
      {"a segment too large to believe", segment(1, big) + segment(2, big + 1) + segment(3, 10),
       "1/" + std::to_string(big) + "/6//live/seg1.ts 3/10/6//live/seg3.ts"},
      {"negative, NaN and infinite durations read as 0",
       segment(1, 10, "-6.0,") + segment(2, 10, "nan,") + segment(3, 10, "-inf,") + segment(4, 10, "1e9,"),
       "1/10/0//live/seg1.ts 2/10/0//live/seg2.ts 3/10/0//live/seg3.ts 4/10/1//live/seg4.ts"},
      {"a negative media sequence drops nothing", "#EXT-X-MEDIA-SEQUENCE:-5\n" + segment(1, 10),
       "1/10/6//live/seg1.ts"},
  };
  for (const auto& c : cases) {
    // Target 0 and sequence 0 turn those two filters off, so a row loses records to the number,
    // size and spread rules alone.
    const Parsed p = parse(header(0, 0) + c.text);
    EXPECT_EQ(summary(p.records), c.records) << c.name;
  }
  // Thousands of entries: the records stay within the spread.
  std::string many;
  // Odd numbers up to 30000 come to 15000 segments, or 75000 lines, below the line cap. Counted
  // from the first number 1, 9999 is the last within the spread, since 10001 - 1 is 10000. That
  // makes 5000 records, which is spread / 2 and under the record cap.
  for (uint32_t seq = 1; seq <= 3 * spread; seq += 2) many += segment(seq, 10);
  const Parsed p = parse(many);
  ASSERT_FALSE(p.records.empty());
  EXPECT_LT(p.records.back().chunk_idx - p.records.front().chunk_idx, spread);
  EXPECT_EQ(p.records.size(), spread / 2);
}

// A channel of fragmented MP4 segments is refused whole, with the reason:
// its segments need an init section that a live task's chunks do not carry.
// So is one of byte-range segments: a chunk is a whole segment file.
// A segment as a standard packager lists it: no chunk number, no size.
std::string plain_segment(uint32_t seq) {
  return "#EXTINF:6.0,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\nhttp://ms.example/live/seg" +
         std::to_string(seq) + ".ts\n";
}

TEST(LiveM3u8Parser, FragmentedMp4ByteRangeAndUntaggedPlaylistsAreRefused) {
  const std::string good = segment(101, 5000);
  // Part of the refusal text for segments that lack tags. Three rows expect it: one without both
  // tags, one with the number but no size, and one whose size is 0, which counts as missing.
  const std::string untagged = "chunk number and size tags";
  // One offending tag or file name is enough to lose the good segment beside it too. The .mp4 name
  // is recognised although a query follows, because the parser judges the path up to the question
  // mark.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {header(10, 100) + plain_segment(100) + plain_segment(101), untagged},
      {header(10, 100) + "#EXTINF:6.0,\n#EXT-X-PROGRAM-DATE-TIME:2014-12-01T12:00:00\n#EXT-"
                         "VELMORIN-CHUNKSEQ:100\n"
                         "http://ms.example/live/seg100.ts\n",
       untagged},
      {header(10, 100) + segment_with(100, "0"), untagged},
      {header(10, 100) + "#EXT-X-MAP:URI=\"init.mp4\"\n" + segment(100, 5000) + good, "EXT-X-MAP"},
      {header(10, 100) + segment(100, 5000, "6.0,", "http://ms.example/live/seg100.m4s") + good,
       "seg100.m4s"},
      {header(10, 100) + good + segment(102, 5000, "6.0,", "http://ms.example/live/seg102.mp4?x=1"),
       "seg102.mp4"},
      {header(10, 100) + good + "#EXT-X-BYTERANGE:5000@0\n" + segment(102, 5000), "EXT-X-BYTERANGE"},
  };
  for (const auto& [text, reason] : cases) {
    CVmLiveM3u8Parser parser;
    Parsed p;
    p.result = parser.parse(text, p.records, p.target_duration, p.media_sequence);
    EXPECT_EQ(p.result, 0) << text;
    EXPECT_TRUE(p.records.empty());
    EXPECT_NE(parser.refusal().find(reason), std::string::npos) << parser.refusal();
    // The next playlist is judged on its own.
    EXPECT_EQ(parser.parse(header(10, 100) + good, p.records, p.target_duration, p.media_sequence), 1);
    EXPECT_TRUE(parser.refusal().empty());
  }
  // Not refused: a playlist that lists nothing yet, one whose untagged
  // segment stands beside a usable one, and segments dropped for other
  // reasons than missing tags.
  for (const std::string& text :
       {header(10, 100), header(10, 100) + plain_segment(100) + good,
        header(10, 100) + segment(99, 5000) + segment(101, 5000, "11,")}) {
    // The first text has no segment, so none is untagged. In the second, segment 101 gives a
    // record, which rules the refusal out. In the third both segments are dropped, 99 for lying
    // below sequence 100 and 101 for 11 seconds over a target of 10, yet both carry number and
    // size and do not count as untagged.
    CVmLiveM3u8Parser parser;
    Parsed p;
    parser.parse(text, p.records, p.target_duration, p.media_sequence);
    EXPECT_TRUE(parser.refusal().empty()) << text << parser.refusal();
  }
}

// A playlist made by ffmpeg's HLS muxer, with the service's size tag added
// the way the media server adds it (the size of each segment file).
class LiveM3u8ParserOnFfmpeg : public testing::Test {
protected:
  void SetUp() override {
    if (!media_fixtures::have("ffmpeg")) GTEST_SKIP() << "ffmpeg unavailable";
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/vm_hls_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed mkdtemp; m_dir is then empty and there is no
    // folder to remove.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  // Makes three one-second segments numbered from 100; `base_url` empty
  // leaves the addresses relative. Answers the playlist text.
  std::string make(const std::string& base_url) {
    // At 10 frames a second, -g 10 gives a key frame each second, where the muxer can cut, so 3
    // seconds make three segments. The name pattern is the underscore layout the parser reads: %%d
    // becomes the segment index, which serves as the chunk number. The time in the name is not
    // used, as the playlist's date tags take precedence.
    int status = 0;
    media_fixtures::run("cd " + m_dir.string() +
                            " && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                            "testsrc=size=64x48:rate=10 -t 3 -c:v mpeg2video -g 10 -f hls -hls_time 1 "
                            "-hls_list_size 0 -start_number 100 -hls_flags "
                            "program_date_time+second_level_segment_index -strftime 1 "
                            "-hls_segment_filename 'ch_x_%Y%m%d_%H%M%S_%%d.ts' " +
                            (base_url.empty() ? std::string() : "-hls_base_url '" + base_url + "' ") +
                            "live.m3u8 2>&1",
                        &status);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
    // answers a string cannot do.
    EXPECT_EQ(status, 0);
    std::ifstream in(m_dir / "live.m3u8");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A tag counts for the address that follows, so the size goes in just before each address line.
  // The names are added to m_names in playlist order, for the tests to compare by index.
  std::string with_sizes(const std::string& playlist) {
    std::istringstream in(playlist);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') {
        // For a relative address without a slash, npos + 1 wraps to 0 and the whole line is the
        // name.
        const std::string name = line.substr(line.rfind('/') + 1);
        out += "#EXT-VELMORIN-CHUNKSIZE:" + std::to_string(fs::file_size(m_dir / name)) + "\n";
        m_names.push_back(name);
      }
      out += line + "\n";
    }
    return out;
  }

  // The UTC+8 reading of each "#EXT-X-PROGRAM-DATE-TIME" of the playlist.
  static std::vector<uint32_t> dates(const std::string& playlist) {
    // Reads the digits as UTC and takes off 8 hours, the same rule as the parser's; a fraction or
    // zone after the seconds is ignored. A date that does not give all six numbers is left out, so
    // the list comes out shorter.
    std::vector<uint32_t> out;
    size_t pos = 0;
    const std::string tag = "#EXT-X-PROGRAM-DATE-TIME:";
    while ((pos = playlist.find(tag, pos)) != std::string::npos) {
      pos += tag.size();
      int y, mo, d, h, mi, s;
      if (std::sscanf(playlist.c_str() + pos, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6)
        out.push_back(utc(y, mo, d, h, mi, s) - 8 * 3600);
    }
    return out;
  }

  fs::path m_dir;
  std::vector<std::string> m_names;
};

TEST_F(LiveM3u8ParserOnFfmpeg, AbsoluteAddressesWithSizesGiveEverySegment) {
  const std::string raw = make("http://media.invalid:8080/livestream/");
  // As the muxer writes it, the playlist lacks the size tag: nothing.
  EXPECT_EQ(parse(raw).result, 0);

  const std::string text = with_sizes(raw);
  const Parsed p = parse(text);
  ASSERT_EQ(p.result, 3) << text;
  EXPECT_EQ(p.target_duration, 1);
  EXPECT_EQ(p.media_sequence, 100);
  const std::vector<uint32_t> starts = dates(text);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The playlist has no chunk number tag, so these numbers come from the file names, which count
    // up from -start_number 100.
    EXPECT_EQ(p.records[i].chunk_idx, 100 + i);
    EXPECT_EQ(p.records[i].chunk_size, fs::file_size(m_dir / m_names[i]));
    EXPECT_EQ(p.records[i].chunk_duration, 1);
    EXPECT_EQ(p.records[i].chunk_start_utc, starts[i]);
    EXPECT_EQ(p.records[i].text, "/livestream/" + m_names[i]);
  }
}

TEST_F(LiveM3u8ParserOnFfmpeg, RelativeAddressesResolveWithThePlaylistPath) {
  const std::string text = with_sizes(make(""));
  // Without a playlist path the parser does not take relative names for addresses, so even with
  // sizes there is nothing to report.
  EXPECT_EQ(parse(text).result, 0);
  CVmLiveM3u8Parser parser("/livestream/live.m3u8");
  std::vector<ChunkInfo> records;
  int16_t target = 0;
  int32_t sequence = 0;
  ASSERT_EQ(parser.parse(text, records, target, sequence), 3);
  EXPECT_TRUE(parser.ended());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].text, "/livestream/" + m_names[i]);
}

// ffmpeg's single-file HLS: every segment is a byte range of one file. Even
// with the service's chunk number and size tags added, the channel is
// refused with its reason, and no record comes of it.
TEST_F(LiveM3u8ParserOnFfmpeg, SingleFileByteRangesAreRefused) {
  int status = 0;
  media_fixtures::run("cd " + m_dir.string() +
                          " && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                          "testsrc=size=64x48:rate=10 -t 4 -c:v mpeg2video -g 10 -f hls -hls_time 1 "
                          "-hls_list_size 0 -start_number 100 -hls_flags single_file+program_date_time "
                          "-hls_base_url 'http://media.invalid/livestream/' live.m3u8 2>&1",
                      &status);
  ASSERT_EQ(status, 0);
  std::ifstream in(m_dir / "live.m3u8");
  std::string line, text;
  uint32_t seq = 100;
  while (std::getline(in, line)) {
    // The number goes in front of each address, as 100, 101 and so on. With the size added below
    // as well, missing tags cannot be the cause of the refusal, which leaves the byte ranges.
    if (!line.empty() && line[0] != '#') text += "#EXT-VELMORIN-CHUNKSEQ:" + std::to_string(seq++) + "\n";
    text += line + "\n";
  }
  // Without byte ranges in the muxer's output the checks below would prove nothing, so the test
  // stops here.
  ASSERT_NE(text.find("#EXT-X-BYTERANGE:"), std::string::npos) << text;
  const std::string sized = with_sizes(text);
  CVmLiveM3u8Parser parser;
  Parsed p;
  p.result = parser.parse(sized, p.records, p.target_duration, p.media_sequence);
  EXPECT_EQ(p.result, 0) << sized;
  EXPECT_TRUE(p.records.empty());
  EXPECT_NE(parser.refusal().find("EXT-X-BYTERANGE"), std::string::npos) << parser.refusal();
}

} // namespace
