/*
 * Pins the byte layout of the reply records. Each test fills a source struct or passes plain
 * values, appends a record to a string, checks its total size, and then reads fields back at
 * literal offsets or compares the whole record as hex. The offsets are written out by hand rather
 * than derived from the writer, so a moved or resized field shows up as a mismatch.
 */
#include "kernel/LocalIO/VmReplyRecords.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using namespace reply_record;

// Rebuilds an unsigned integer from width bytes, lowest byte first; width may be at most 8. The
// inner cast to uint8_t stops bytes above 0x7f from being sign-extended into the higher bits, and
// at() throws rather than reading past the end of a short record.
uint64_t le(const std::string& s, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(s.at(offset + i))) << (8 * i);
  return v;
}

// Reads a wide text [chars] field back up to its terminator.
std::wstring wide_at(const std::string& s, size_t offset, size_t chars) {
  std::wstring out;
  for (size_t i = 0; i < chars; ++i) {
    const auto c = static_cast<wchar_t>(le(s, offset + 4 * i, 4));
    // Stopping at the first zero hides whatever lies behind the terminator, so this helper does
    // not prove that the padding is zero.
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Iterating as unsigned char keeps the index in range: 0xef gives 14 and 15, while a signed char
  // could give a negative index.
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// The numeric fields set here all have different values, so two fields swapped in a record cannot
// pass unnoticed where both are checked.
task::task_info sample_info() {
  task::task_info info;
  info.status = 1281;
  info.error_code = -3;
  info.progress = 999;
  info.download_rate = 0x01020304;
  info.upload_rate = 5;
  info.need_time = 6;
  info.link_users = 7;
  info.temp_peers = 8;
  info.file_size = 0x0102030405060708ULL;
  info.global_peers = 9;
  info.global_seeds = 10;
  // The accented letter is a single code unit, 0xe9, which shows that names are stored as code
  // points and not as UTF-8 bytes.
  info.file_name = L"\u00e9pisode 1";
  info.media_file_status = 11;
  info.play_position = 12;
  info.slide_window_start = 13;
  info.start_up_time = -14;
  // Setting only the first and last entries is enough to check both ends of the array in the
  // record.
  info.running_status[0] = 100;
  info.running_status[31] = 131;
  info.piece_size = 2097152;
  info.privilege = 15;
  info.group = 1;
  info.url = L"vmp://x";
  info.vmp_save_path = L"/a/b.vmp";
  info.file_save_path = L"/a/data";
  // The initialiser follows the struct's order: name, then progress 500, then length 42.
  info.subfiles.push_back({L"one", 500, 42});
  return info;
}

TEST(ReplyRecords, TaskInfoRecordLayout) {
  const VM::peer hash(std::string(20, '\xab').data(), 20);
  std::string out;
  append_task_info(out, hash, sample_info());
  ASSERT_EQ(out.size(), kTaskInfoSize);
  EXPECT_EQ(out.substr(0, 20), std::string(20, '\xab'));
  EXPECT_EQ(out.substr(20, 20), std::string(20, '\0')); // reserved
  EXPECT_EQ(le(out, 40, 4), 1281u);
  EXPECT_EQ(static_cast<int32_t>(le(out, 44, 4)), -3);
  EXPECT_EQ(le(out, 48, 4), 999u);
  // The raw bytes are compared here because le() would hide a byte order mistake it shared with
  // the writer.
  EXPECT_EQ(hex(out.substr(52, 4)), "04030201"); // little-endian
  EXPECT_EQ(le(out, 56, 4), 5u);
  EXPECT_EQ(le(out, 60, 4), 6u);
  EXPECT_EQ(le(out, 64, 4), 7u);
  EXPECT_EQ(le(out, 68, 4), 8u);
  EXPECT_EQ(le(out, 72, 8), 0x0102030405060708ULL);
  EXPECT_EQ(le(out, 80, 4), 9u);
  EXPECT_EQ(le(out, 84, 4), 10u);
  EXPECT_EQ(wide_at(out, 88, 260), L"\u00e9pisode 1");
  // The name takes 260 units of 4 bytes, so the field after it is at 88 + 1040 = 1128.
  EXPECT_EQ(le(out, 1128, 4), 11u);
}

TEST(ReplyRecords, TaskDetailRecordLayout) {
  std::string out;
  append_task_detail(out, sample_info());
  ASSERT_EQ(out.size(), kTaskDetailSize);
  EXPECT_EQ(le(out, 0, 4), 1281u);
  EXPECT_EQ(le(out, 4, 4), 1u); // sub-files
  EXPECT_EQ(le(out, 8, 4), 12u);
  EXPECT_EQ(le(out, 12, 4), 13u);
  EXPECT_EQ(static_cast<int32_t>(le(out, 16, 4)), -14);
  EXPECT_EQ(le(out, 20, 4), 100u);
  // The last of 32 entries is at 20 + 124 = 144, which puts the next field at 148.
  EXPECT_EQ(le(out, 20 + 31 * 4, 4), 131u);
  EXPECT_EQ(le(out, 148, 4), 999u);
  EXPECT_EQ(le(out, 152, 4), 0x01020304u);
  EXPECT_EQ(le(out, 172, 4), 0u);
  EXPECT_EQ(le(out, 176, 4), 0u);
  EXPECT_EQ(le(out, 180, 4), 2097152u);
  EXPECT_EQ(le(out, 184, 4), 15u);
  EXPECT_EQ(le(out, 188, 8), 0x0102030405060708ULL); // unaligned on purpose
  EXPECT_EQ(le(out, 204, 2), 1u);
  EXPECT_EQ(le(out, 206, 4), 11u);
  // The text offsets follow from the field sizes: 210 + 1024 * 4 = 4306, then 1040 more for each
  // name, giving 5346, 6386 and the end at 7426.
  EXPECT_EQ(wide_at(out, 210, 1024), L"vmp://x");
  EXPECT_EQ(wide_at(out, 4306, 260), L"\u00e9pisode 1");
  EXPECT_EQ(wide_at(out, 5346, 260), L"/a/b.vmp");
  EXPECT_EQ(wide_at(out, 6386, 260), L"/a/data");
}

TEST(ReplyRecords, SubfileRecordsLayout) {
  const CSubFileInfo file{L"clip.mp4", 750, 0x1122334455ULL};
  std::string plain, hashed;
  append_subfile(plain, file);
  append_hashed_subfile(hashed, VM::peer(std::string(20, '\x01').data(), 20), file);
  ASSERT_EQ(plain.size(), kSubfileSize);
  ASSERT_EQ(hashed.size(), kHashedSubfileSize);
  EXPECT_EQ(wide_at(plain, 0, 260), L"clip.mp4");
  // The length needs more than 32 bits, so a writer that stored only 4 bytes of it would fail
  // here.
  EXPECT_EQ(le(plain, 1040, 8), 0x1122334455ULL);
  EXPECT_EQ(le(plain, 1048, 4), 750u);
  EXPECT_EQ(hashed.substr(0, 20), std::string(20, '\x01'));
  // The hashed record must be exactly the plain one behind 20 hash bytes.
  EXPECT_EQ(hashed.substr(20), plain);
}

TEST(ReplyRecords, PeerAndServerCommandGoldenBytes) {
  CVpPeerInfo p;
  p.port = 0x1234;
  // htonl makes the bytes in memory 7f 00 00 01 on any host, and they must appear in that order,
  // unlike the little-endian fields around them.
  p.ip = htonl(0x7f000001); // 127.0.0.1, kept in network order
  p.nat_type = 3;
  p.progress = 1000;
  p.download_rate = 1;
  p.upload_rate = 2;
  p.downloaded_kib = 3;
  p.uploaded_kib = 4;
  p.mode = 5;
  p.d_interest = 1;
  p.u_interest = 0;
  p.d_unchoke = 6;
  p.u_unchoke = 7;
  p.d_reqs = 8;
  p.u_reqs = 9;
  p.vendor = 10;
  p.location = 11;
  p.masks = 12;
  p.urgency_request_sent = 1;
  p.urgency_request_received = 0;
  p.peer_download_rate = 13;
  p.peer_upload_rate = 14;
  std::string out;
  append_peer_info(out, p);
  ASSERT_EQ(out.size(), kPeerInfoSize);
  // Comparing the whole record also catches stray padding, such as after the port or the two
  // single-byte interests.
  EXPECT_EQ(hex(out),
            "3412"       // port
            "7f000001"   // address, network order
            "0300"       // NAT type
            "e8030000"   // progress
            "01000000" "02000000" "03000000" "04000000" "05000000"
            "01" "00"    // interests
            "06000000" "07000000" "08000000" "09000000"
            "0a000000" "0b000000" "0c000000"
            "01000000" "00000000"
            "0d000000" "0e000000");
  std::string cmd;
  append_server_cmd(cmd, 0x11, 0xdeadbeef);
  ASSERT_EQ(cmd.size(), kServerCmdSize);
  EXPECT_EQ(hex(cmd), "11000000efbeadde");
}

TEST(ReplyRecords, TrackerRecordLayout) {
  std::string out;
  append_tracker_info(out, 3, 60, "10.0.0.1", "request");
  ASSERT_EQ(out.size(), kTrackerInfoSize);
  EXPECT_EQ(le(out, 0, 4), 3u);
  EXPECT_EQ(le(out, 4, 4), 60u);
  EXPECT_STREQ(out.c_str() + 8, "10.0.0.1");
  // The second text starts at 8 + 260 = 268, however short the first one is.
  EXPECT_STREQ(out.c_str() + 268, "request");
}

// Texts longer than their field keep capacity - 1 characters and a terminator.
TEST(ReplyRecords, LongTextsAreCutAndTerminated) {
  // The other fields keep their defaults, so media_file_status is 0 and any name character
  // spilling into it would be seen.
  task::task_info info;
  info.file_name = std::wstring(300, L'x');
  std::string out;
  append_task_info(out, VM::peer(), info);
  ASSERT_EQ(out.size(), kTaskInfoSize);
  EXPECT_EQ(wide_at(out, 88, 260), std::wstring(259, L'x'));
  // This is the last unit of the name field, at 88 + 1036 = 1124, and it must be the terminator.
  EXPECT_EQ(le(out, 88 + 259 * 4, 4), 0u);
  EXPECT_EQ(le(out, 1128, 4), 0u); // the next field is untouched

  std::string narrow;
  put_text(narrow, std::string(300, 'y'), 260);
  ASSERT_EQ(narrow.size(), 260u);
  EXPECT_EQ(narrow.substr(0, 259), std::string(259, 'y'));
  EXPECT_EQ(narrow[259], '\0');

  std::string exact;
  // With 259 characters nothing is cut and the terminator takes the one unit left.
  put_wide_text(exact, std::wstring(259, L'z'), 260); // fits exactly
  EXPECT_EQ(wide_at(exact, 0, 260), std::wstring(259, L'z'));
}

} // namespace
