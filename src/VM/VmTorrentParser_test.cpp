/*
 * Builds bencoded metafiles as string literals, hands them to VM::torrent_file and checks the
 * fields, error code and reason it leaves behind. Accepted inputs are compared field by field,
 * while refused ones go through a table of cases and one shared checker. Later tests load files
 * from disk, compare info hashes with those of a Python script, and run the torrent_info tool on
 * good and damaged metafiles. Bencode length prefixes and piece counts are written by hand, so
 * changing a name, length or piece size in a literal means recounting both, or the case fails for
 * another reason than the one it is for.
 */
#include "VM/VmTorrentParser.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <Poco/SHA1Engine.h>

#include "foundation/VmUtf.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "vm_test_dirs.h"

namespace {

// Forty bytes are two 20-byte piece hashes, which suits a payload of more than one and at most two
// pieces.
const std::string kPieces40 = std::string(40, 'p');

// Both arguments are pasted in as raw bencode: top_extra has to be whole key and value pairs, and
// info one complete value. Nothing is checked here, which lets callers pass a second "info" key, a
// string in place of the dictionary, or a value that breaks off.
std::string metafile(const std::string& top_extra, const std::string& info) {
  return "d" + top_extra + "4:info" + info + "e";
}

// 20,000 bytes in pieces of 16,384: two hashes.
std::string single_info(const std::string& name = "4:clip", const std::string& pieces = "40:" + kPieces40) {
  // The name and pieces arguments carry their own length prefix, so "4:clip" is a name of four
  // characters and "0:" an empty one. 20,000 / 16,384 leaves a remainder, hence the two hashes;
  // other pieces must still come to two whole hashes to be accepted.
  return "d6:lengthi20000e4:name" + name + "12:piece lengthi16384e6:pieces" + pieces + "e";
}

// Takes the length from the string rather than from a terminator, so zero bytes would pass
// through. The record copies what it keeps and the decoder's tree ends with the constructor, so
// the argument may be a temporary.
VM::torrent_file parse(const std::string& bytes) {
  return VM::torrent_file(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<int32_t>(bytes.size()));
}

// Writes the high half of a byte first, so 0x0a becomes "0a" and a hash is always 40 lower-case
// digits. The script's output is compared with this text directly, so the two must agree on case.
std::string hex(const VM::torrent_file::hash_t& hash) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : hash) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

TEST(TorrentFile, SingleFileFieldsAndInfoHash) {
  const std::string info = single_info();
  // The date is 2^32 - 1, one past what a signed 32-bit value can hold at its top end by far, to
  // show that the upper bits are dropped. The tracker text "a;b" must be cut in two, and "GBK"
  // must select code page 936.
  const std::string bytes = metafile("8:announce3:a;b13:creation datei4294967295e8:encoding3:GBK", info);
  VM::torrent_file t = parse(bytes);
  ASSERT_TRUE(t.is_valid()) << t.last_err();
  EXPECT_EQ(t.last_err(), 0);
  EXPECT_EQ(t.m_name, L"clip");
  // An ASSERT, since the next lines index the first element; a failed EXPECT would go on and read
  // past an empty vector.
  ASSERT_EQ(t.m_files.size(), 1u);
  EXPECT_EQ(t.m_files[0].first, L"clip");
  EXPECT_EQ(t.m_files[0].second, 20000);
  EXPECT_EQ(t.m_piece_length, 16384);
  EXPECT_EQ(t.m_piece_count, 2u);
  EXPECT_EQ(t.m_creation_date, -1); // low 32 bits, sign-extended
  EXPECT_EQ(t.m_code_page, 936);
  EXPECT_EQ(t.m_trackers, (std::vector<std::wstring>{L"a", L"b"}));
  Poco::SHA1Engine sha1;
  // Hashes the info text without its "4:info" key, because the parser's hash starts at the first
  // byte of the value, the "d", and ends with its closing "e".
  sha1.update(info);
  const auto digest = sha1.digest();
  EXPECT_EQ(std::vector<uint8_t>(t.m_info_hash.begin(), t.m_info_hash.end()), digest);
}

TEST(TorrentFile, TrackerSplittingAndTiers) {
  VM::torrent_file t = parse(metafile(
      "8:announce7:a;b c;a13:announce-listll1:x1:yel1:zel1:aeleli5eee", single_info()));
  // The announce text gives a, b and c, its second "a" being known already. From the tiers [x, y],
  // [z], [a], [] and [5], just the first element counts: y is passed over, a is a repeat, and the
  // empty tier and the integer add nothing.
  EXPECT_EQ(t.m_trackers, (std::vector<std::wstring>{L"a", L"b", L"c", L"x", L"z"}));
  VM::torrent_file from_list = parse(metafile("8:announcel2:t12:t2e", single_info()));
  // When announce is itself a list, its first string is taken and t2 is ignored, as with a tier.
  EXPECT_EQ(from_list.m_trackers, (std::vector<std::wstring>{L"t1"}));
}

TEST(TorrentFile, MultiFilePathsAndSkippedEntries) {
  // Of the four entries, the one of 0 bytes and the integer 7 are skipped without refusing the
  // metafile. The third has two paths, and path.utf-8 must win over path. That leaves 10 + 5
  // bytes.
  const std::string info =
      "d5:filesl"
      "d6:lengthi10e4:pathl3:dir8:file.mp4ee"
      "d6:lengthi0e4:pathl5:emptyee"
      "d6:lengthi5e10:path.utf-8l5:utf-8e4:pathl5:otheree"
      "i7e"
      "e4:name3:set12:piece lengthi16e6:pieces20:" + std::string(20, 'q') + "e";
  VM::torrent_file t = parse(metafile("", info));
  ASSERT_TRUE(t.is_valid()) << t.reason();
  ASSERT_EQ(t.m_files.size(), 2u);
  // Path elements are joined with two slashes, and the leading pair is stripped.
  EXPECT_EQ(t.m_files[0].first, L"dir//file.mp4");
  EXPECT_EQ(t.m_files[0].second, 10);
  EXPECT_EQ(t.m_files[1].first, L"utf-8");
  EXPECT_TRUE(t.m_refused_files.empty());
  // 15 bytes in pieces of 16: one.
  EXPECT_EQ(t.m_piece_count, 1u);
}

// One refused input with its expected outcome. The reason is compared as a whole string, so
// rewording a message in the parser means changing it here as well.
struct failure_case {
  std::string bytes;
  int32_t error;
  const char* reason;
};

// Every case is refused with its code and its reason.
void expect_refused(const std::vector<failure_case>& cases) {
  for (const auto& c : cases) {
    // The checks below sit on the same source lines for each case, so the trace is what tells
    // which metafile failed.
    SCOPED_TRACE(c.bytes);
    VM::torrent_file t = parse(c.bytes);
    // Some cases are invalid because a required field is missing. Others have every field filled,
    // such as a wrong piece count, and become invalid through the refused flag alone, so this line
    // also checks that the flag was set.
    EXPECT_FALSE(t.is_valid());
    EXPECT_EQ(t.last_err(), c.error);
    EXPECT_EQ(t.reason(), c.reason);
  }
}

// A file whose path leaves the download folder refuses the whole metafile,
// with the reason: dropping it alone would lay the later files' bytes where
// it stood. A multi-file metafile named ".." (its files' folder) is refused
// the same way.
TEST(TorrentFile, OneRefusedPathOrAnUnsafeNameRefusesTheMetafile) {
  // Placed first in each list, so that one acceptable file is present and the message counts "1 of
  // 2" or "2 of 3" instead of saying "no files".
  const std::string good = "d6:lengthi10e4:pathl3:dir8:file.mp4ee";
  const auto multi = [](const std::string& name, const std::string& files) {
    return metafile("", "d5:filesl" + files + "e4:name" + name + "12:piece lengthi16e6:pieces40:" +
                            std::string(40, 'q') + "e");
  };
  // In the first case two files are refused, but the message explains the first of them,
  // "../escape". The cases with a bad folder name expect the message about the name, as that check
  // runs before the one for refused files.
  const std::vector<failure_case> cases = {
      {multi("3:set", good + "d6:lengthi5e4:pathl2:..6:escapeee" + "d6:lengthi5e4:pathl1:/ee"),
       VM::torrent_file::kInvalid,
       "2 of 3 files refused, \"../escape\" names a place outside the download folder (\"..\", \".\" or a "
       "\"/\" in one element)"},
      {multi("3:set", good + "d6:lengthi15e4:pathl1:.1:xee"), VM::torrent_file::kInvalid,
       "1 of 2 files refused, \"./x\" names a place outside the download folder (\"..\", \".\" or a \"/\" "
       "in one element)"},
      {multi("2:..", good + "d6:lengthi15e4:pathl1:xee"), VM::torrent_file::kInvalid,
       "name \"..\" names a place outside the download folder (\"..\", \".\" or a \"/\")"},
      {multi("1:.", good + "d6:lengthi15e4:pathl1:xee"), VM::torrent_file::kInvalid,
       "name \".\" names a place outside the download folder (\"..\", \".\" or a \"/\")"},
      {multi("4:a/..", good + "d6:lengthi15e4:pathl1:xee"), VM::torrent_file::kInvalid,
       "name \"a/..\" names a place outside the download folder (\"..\", \".\" or a \"/\")"},
  };
  expect_refused(cases);
  // The same files under a plain name are taken.
  VM::torrent_file ok = parse(multi("3:set", good + "d6:lengthi15e4:pathl1:xee"));
  EXPECT_TRUE(ok.is_valid()) << ok.reason();
}

// A file of some bytes whose path cannot be built (an element that is not
// text, a path that is no list, none at all) refuses the whole metafile: the
// files lie end to end, so dropping it would shift every later file's bytes.
// A file of no bytes is still left out.
TEST(TorrentFile, AFileOfSomeBytesWithNoUsablePathRefusesTheMetafile) {
  // The unusable entry goes between these two, so it is the second dictionary in the list and the
  // messages call it "file 2".
  const std::string before = "d6:lengthi10e4:pathl3:dir8:file.mp4ee";
  const std::string after = "d6:lengthi15e4:pathl5:later5:b.mp4ee";
  // 10 + 5 + 15 bytes in pieces of 16: the two hashes given.
  const auto multi = [&](const std::string& middle) {
    return metafile("", "d5:filesl" + before + middle + after + "e4:name3:set12:piece lengthi16e6:pieces40:" +
                            std::string(40, 'q') + "e");
  };
  // Two kinds of cause are told apart. A list holding an integer or a list has a path to show,
  // with "?" for that element, giving "dir/?". A plain string, a missing path and an empty list
  // have nothing to show, so the message falls back to position and size.
  const std::vector<failure_case> cases = {
      {multi("d6:lengthi5e4:pathl3:diri7eee"), VM::torrent_file::kInvalid,
       "1 of 3 files refused, \"dir/?\" has a path element that is not text"},
      {multi("d6:lengthi5e10:path.utf-8l3:dirl1:xeee"), VM::torrent_file::kInvalid,
       "1 of 3 files refused, \"dir/?\" has a path element that is not text"},
      {multi("d6:lengthi5e4:path5:a.mp4e"), VM::torrent_file::kInvalid,
       "1 of 3 files refused, file 2 (5 bytes) has no path"},
      {multi("d6:lengthi5ee"), VM::torrent_file::kInvalid, "1 of 3 files refused, file 2 (5 bytes) has no path"},
      {multi("d6:lengthi5e4:pathlee"), VM::torrent_file::kInvalid,
       "1 of 3 files refused, file 2 (5 bytes) has no path"},
  };
  expect_refused(cases);
  // The same unusable path on a file of no bytes: left out, the rest taken.
  const std::string zero = metafile("", "d5:filesl" + before + "d6:lengthi0e4:pathli7eee" + after +
                                            "d6:lengthi5e4:pathl1:zee" +
                                            "e4:name3:set12:piece lengthi16e6:pieces40:" + std::string(40, 'q') + "e");
  VM::torrent_file ok = parse(zero);
  ASSERT_TRUE(ok.is_valid()) << ok.reason();
  ASSERT_EQ(ok.m_files.size(), 3u);
  EXPECT_EQ(ok.m_files[1].first, L"later//b.mp4");
}

TEST(TorrentFile, FailureCodesAndReasons) {
  // Ends after the key "name", before its value. The text is 41 bytes long, so the break is
  // reported at offset 41, just past the end.
  const std::string cut_info = "d8:announce1:a4:infod6:lengthi1000e4:name";
  // The outer list opens at offset 16, after two dictionaries. Offset 270 is therefore the 255th
  // list and the 257th container open at once, which is the one the decoder refuses.
  const std::string deep = metafile("", "d6:nestedl" + std::string(300, 'l') + std::string(300, 'e') + "ee");
  // An info value that fails to decode is absent from the tree, so these cases end as kNoInfo with
  // the decoder's own failure and offset. In the negative integer case the offset, 16, is that of
  // its "i". Once info is a dictionary, the order of checks decides which reason shows: refused
  // files come before missing ones, then piece length, then pieces.
  const std::vector<failure_case> cases = {
      {"i42e", VM::torrent_file::kNoDictionary, "not a bencoded dictionary"},
      {"d8:announce1:ae", VM::torrent_file::kNoInfo, "no info dictionary"},
      {cut_info, VM::torrent_file::kNoInfo, "truncated at offset 41"},
      {metafile("", "d6:lengthi-5e4:name1:xe"), VM::torrent_file::kNoInfo, "negative integer at offset 16"},
      {deep, VM::torrent_file::kNoInfo, "nesting too deep at offset 270"},
      {metafile("", "d6:lengthi1e4:name1:x5:piece10:abce"), VM::torrent_file::kNoInfo,
       "truncated at offset 43"},
      {metafile("", single_info("0:")), VM::torrent_file::kInvalid, "no files"},
      {metafile("", "d5:filesld6:lengthi5e4:pathl2:..2:..3:etc6:passwdeee4:name1:x12:piece lengthi16e6:pieces20:" +
                        std::string(20, 'p') + "e"),
       VM::torrent_file::kInvalid,
       "no files: 1 refused, \"../../etc/passwd\" names a place outside the download folder (\"..\", \".\" or a \"/\" "
       "in one element)"},
      {metafile("", single_info("2:..")), VM::torrent_file::kInvalid,
       "no files: 1 refused, \"..\" names a place outside the download folder (\"..\", \".\" or a \"/\" in one "
       "element)"},
      {metafile("", "d6:lengthi1e4:name1:x12:piece lengthi1ee"), VM::torrent_file::kInvalid, "no pieces"},
      {metafile("", "d6:lengthi1e4:name1:x6:pieces20:" + std::string(20, 'p') + "e"), VM::torrent_file::kInvalid,
       "no piece length"},
      {metafile("", "4:oops"), VM::torrent_file::kInvalid, "info is not a dictionary"},
  };
  expect_refused(cases);
  // Fields read before the failure stay.
  VM::torrent_file partial = parse(metafile("8:announce1:a", single_info("0:")));
  EXPECT_EQ(partial.m_trackers.size(), 1u);
  EXPECT_NE(hex(partial.m_info_hash), std::string(40, '0'));
}

// Two readings of one metafile, or hashes that do not cover the files: refused
// with the reason, whatever else the metafile holds.
TEST(TorrentFile, RepeatedKeysAndMismatchedPiecesAreRefused) {
  // Gives a pieces string of n whole hashes with its prefix: n = 12 yields "240:" and 240 bytes.
  const auto hashes = [](size_t n) { return std::to_string(20 * n) + ":" + std::string(20 * n, 'h'); };
  // The length argument is raw bencode including "i" and "e", so a case can slip a second "length"
  // key in after the first value. With pieces of 262,144 bytes, 3,000,001 bytes fill 11 pieces and
  // part of a twelfth, so 12 hashes are needed.
  const auto info = [](const std::string& length, const std::string& pieces) {
    return "d6:length" + length + "4:name1:x12:piece lengthi262144e6:pieces" + pieces + "e";
  };
  const std::string file = "d6:lengthi5e4:pathl1:aee";
  // The last two cases do not fit the signed 32 bits that are kept. 2147483648 would turn
  // negative, and 4294983680 is 2^32 + 16384, which would pass for a piece length of 16384;
  // comparing with the declared value catches both.
  const std::vector<failure_case> cases = {
      // the first value would win: a file of 1 byte with 12 hashes
      {metafile("", info("i1e6:lengthi3000001e", hashes(12))), VM::torrent_file::kInvalid,
       "duplicate key 'length' in info dictionary"},
      {metafile("", "d4:name1:x4:name1:y6:lengthi5e12:piece lengthi16e6:pieces" + hashes(1) + "e"),
       VM::torrent_file::kInvalid, "duplicate key 'name' in info dictionary"},
      {metafile("", "d5:filesl" + file + "d6:lengthi5e6:lengthi9e4:pathl1:bee" + "e4:name1:x12:piece lengthi16e"
                    "6:pieces" + hashes(1) + "e"),
       VM::torrent_file::kInvalid, "duplicate key 'length' in a dictionary inside info"},
      {metafile("4:info" + info("i5e", hashes(1)), info("i5e", hashes(1))), VM::torrent_file::kInvalid,
       "duplicate key 'info' in the top-level dictionary"},
      {metafile("", info("i3000001e", hashes(11))), VM::torrent_file::kInvalid,
       "pieces is 11 hashes, the files need 12"},
      {metafile("", info("i3000001e", hashes(13))), VM::torrent_file::kInvalid,
       "pieces is 13 hashes, the files need 12"},
      {metafile("", info("i262144e", hashes(2))), VM::torrent_file::kInvalid,
       "pieces is 2 hashes, the files need 1"},
      // 239 bytes are 11 whole hashes (the last 19 bytes ignored).
      {metafile("", info("i3000001e", "239:" + std::string(239, 'h'))), VM::torrent_file::kInvalid,
       "pieces is 11 hashes, the files need 12"},
      {metafile("", "d6:lengthi5e4:name1:x12:piece lengthi2147483648e6:pieces" + hashes(1) + "e"),
       VM::torrent_file::kInvalid, "piece length 2147483648 is out of range"},
      {metafile("", "d6:lengthi5e4:name1:x12:piece lengthi4294983680e6:pieces" + hashes(1) + "e"),
       VM::torrent_file::kInvalid, "piece length 4294983680 is out of range"},
  };
  expect_refused(cases);
}

// "pieces" of 41 bytes gives two piece hashes; the last byte is ignored.
TEST(TorrentFile, APiecesStringOf41BytesGivesTwoHashes) {
  const std::string info = "d6:lengthi20000e4:name1:x12:piece lengthi16384e6:pieces41:" + kPieces40 + "Ze";
  VM::torrent_file t = parse(metafile("", info));
  ASSERT_TRUE(t.is_valid()) << t.reason();
  EXPECT_EQ(t.m_piece_count, 2u);
  ASSERT_EQ(t.m_piece_hashes.size(), 2u);
  // The extra byte is a "Z" among "p"s, so a hash that took it in would not compare equal.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.m_piece_hashes[1].data()), 20), kPieces40.substr(20));
}

// What other writers do and the format allows stays accepted: unsorted keys,
// leading zeros, a repeated key outside the info value; the info hash is of
// the bytes as stored.
TEST(TorrentFile, UnsortedKeysAndLeadingZerosStayAccepted) {
  // The sizes are written as 016384 and 0020000 and must be read as decimal 16384 and 20000.
  // Hashing this same text below shows that the zeros and the key order are kept for the info hash
  // and not normalised first.
  const std::string info = "d6:pieces40:" + kPieces40 + "12:piece lengthi016384e4:name1:x6:lengthi0020000ee";
  VM::torrent_file t = parse(metafile("8:announce1:a8:announce1:b", info));
  ASSERT_TRUE(t.is_valid()) << t.reason();
  EXPECT_EQ(t.last_err(), 0);
  EXPECT_EQ(t.reason(), "");
  EXPECT_EQ(t.m_files[0].second, 20000);
  EXPECT_EQ(t.m_piece_count, 2u);
  // Outside info a repeated key is not refused, and the first value is the one used.
  EXPECT_EQ(t.m_trackers, (std::vector<std::wstring>{L"a"}));
  Poco::SHA1Engine sha1;
  sha1.update(info);
  const auto digest = sha1.digest();
  EXPECT_EQ(std::vector<uint8_t>(t.m_info_hash.begin(), t.m_info_hash.end()), digest);
}

TEST(TorrentFile, TrailingNewlineStillParses) {
  // The decoder may report the extra byte, but the parser ignores that result and uses the top
  // dictionary it finds in the tree.
  VM::torrent_file t = parse(metafile("", single_info()) + "\n");
  EXPECT_TRUE(t.is_valid());
  EXPECT_EQ(t.last_err(), 0);
}

TEST(TorrentFile, InfoHashCoversOnlyTheInfoValue) {
  const VM::torrent_file base = parse(metafile("8:announce1:a", single_info()));
  const VM::torrent_file other_announce = parse(metafile("8:announce1:b", single_info()));
  // "clap" is as long as "clip", so the two info values differ in a single byte and nothing else
  // could account for the different hash.
  const VM::torrent_file other_info = parse(metafile("8:announce1:a", single_info("4:clap")));
  EXPECT_EQ(base.m_info_hash, other_announce.m_info_hash);
  EXPECT_NE(base.m_info_hash, other_info.m_info_hash);
}

TEST(TorrentFile, PathLoadErrors) {
  EXPECT_EQ(VM::torrent_file(L"/nonexistent/x.torrent").last_err(), VM::torrent_file::kNotReadable);
  // A file that exists but holds nothing passes the access and open steps and is stopped at the
  // size check, which gives a different code from the missing path above.
  const std::string empty = std::string(VM_BINARY_DIR) + "/tests/empty.torrent";
  FILE* f = std::fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(VM::torrent_file(string_to_wstring(empty)).last_err(), VM::torrent_file::kEmpty);
}

// Metafiles made by two independent tools: the info hash must equal the SHA-1
// of the raw info value computed by a separate bencode walk.
TEST(TorrentFile, RealMetafilesMatchIndependentInfoHash) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "fixtures cannot be made here";
  const std::string script = std::string(VM_SOURCE_DIR) + "/tests/fixtures/media/info_hash.py";
  struct expected_files {
    const char* file;
    size_t count;
  };
  const expected_files cases[] = {{"single_mktorrent.torrent", 1},
                                   {"multi_mktorrent.torrent", 2},
                                   {"single_transmission.torrent", 1},
                                   {"multi_transmission.torrent", 2}};
  std::string paths;
  for (const auto& c : cases) paths += " " + media_fixtures::path(c.file);
  // The script gets the paths in the order of the cases and has to print one hash per line in that
  // order, since the loop below pairs lines with cases by position.
  std::istringstream hashes(media_fixtures::run("python3 " + script + paths));
  for (const auto& c : cases) {
    const std::string path = media_fixtures::path(c.file);
    VM::torrent_file t(string_to_wstring(path));
    // Stops the test here on failure, because the piece count check below divides by the piece
    // length, which is known to be non-zero only for a valid record.
    ASSERT_TRUE(t.is_valid()) << c.file << " error " << t.last_err();
    std::string expected;
    std::getline(hashes, expected);
    EXPECT_EQ(hex(t.m_info_hash), expected) << c.file;
    EXPECT_EQ(t.m_files.size(), c.count) << c.file;
    EXPECT_GT(t.m_piece_count, 0u);
    EXPECT_FALSE(t.m_trackers.empty());
    int64_t total = 0;
    for (const auto& f : t.m_files) total += f.second;
    // The piece count covers the payload exactly.
    EXPECT_EQ(t.m_piece_count, static_cast<uint64_t>((total + t.m_piece_length - 1) / t.m_piece_length))
        << c.file;
  }
  VM::torrent_file multi(string_to_wstring(media_fixtures::path("multi_mktorrent.torrent")));
  EXPECT_EQ(multi.m_files[1].first, L"sub//b.bin");
  EXPECT_EQ(multi.m_files[1].second, 70000);
}

TEST(TorrentFile, TorrentInfoToolPrintsTheInfoHash) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "fixtures cannot be made here";
  const std::string path = media_fixtures::path("multi_transmission.torrent");
  int status = 0;
  const std::string out = media_fixtures::run(media_fixtures::tool("torrent_info") + " " + path, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string expected = media_fixtures::run(
      "python3 " + std::string(VM_SOURCE_DIR) + "/tests/fixtures/media/info_hash.py " + path);
  EXPECT_NE(out.find("info_hash=" + expected), std::string::npos) << out;
  EXPECT_NE(out.find("piece_count="), std::string::npos);
  EXPECT_NE(out.find("file=sub//b.bin length=70000"), std::string::npos) << out;
}

// Metafiles that another program could write wrong (made from mktorrent's by
// a script that keeps every other byte): refused, and torrent_info says why.
TEST(TorrentFile, TorrentInfoToolSaysWhyInWords) {
  if (media_fixtures::dir().empty()) GTEST_SKIP() << "fixtures cannot be made here";
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::string out = media_fixtures::dir() + "/bad_" + std::to_string(::getpid());
  int status = 0;
  media_fixtures::run("python3 " + std::string(VM_SOURCE_DIR) + "/tests/fixtures/media/bad_metafiles.py " +
                          media_fixtures::path("single_mktorrent.torrent") + " " + out,
                      &status);
  ASSERT_EQ(status, 0);
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"dup_length.torrent", "duplicate key 'length' in info dictionary (error -5)"},
      {"short_pieces.torrent", "pieces is 9 hashes, the files need 10 (error -5)"},
      // 199 bytes are 9 whole hashes, the last 19 bytes ignored.
      {"odd_pieces.torrent", "pieces is 9 hashes, the files need 10 (error -5)"},
      {"no_info.torrent", "no info dictionary (error -4)"},
      {"truncated.torrent", "truncated at offset "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = out + "/" + c.file;
    // Standard error is merged into the output so that the tool's message is captured whichever
    // stream it is written to.
    const std::string said = media_fixtures::run(media_fixtures::tool("torrent_info") + " " + path + " 2>&1", &status);
    // The status is a raw wait status, so a tool killed by a signal does not pass for one that
    // exits with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets the truncated case leave its offset open.
    EXPECT_EQ(said.rfind("torrent_info: " + path + ": not a usable metafile: " + c.reason, 0), 0u) << said;
    EXPECT_FALSE(VM::torrent_file(string_to_wstring(path)).is_valid());
  }
  // The checks in the loop are EXPECTs, so a failing case still reaches this clean-up.
  std::filesystem::remove_all(out);
}

} // namespace
