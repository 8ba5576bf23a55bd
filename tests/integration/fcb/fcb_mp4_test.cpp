// An ffmpeg-made MP4 stored as a task: the key-frame position the MP4 parser
// thread answers for 3,000 ms is the offset ffprobe gives for the key frame
// at or before 3 s, and a seek moves the task's download position there. A
// fragmented film (which the parser refuses) is answered as a failed seek.
#include <sstream>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"

namespace fcb_mp4_integration_test {

// Offset `at` in the file lies in piece `at / kPiece` at `at % kPiece`, so 278528 is piece 1,
// offset 16384. A piece holds exactly sixteen writes of 16384 bytes, so no write in the loops
// below crosses a piece boundary.
constexpr size_t kPiece = 262144;

TEST(FcbMp4Test, KeyFramePositionMatchesFfprobe) {
  VM::test::TempDir dir;
  const std::string mp4 = dir.file("clip.mp4");
  int rc = 0;
  // At 25 frames a second, `-g 30` puts a key frame at least every 1.2 s. If the encoder adds none
  // of its own, they fall at 0, 1.2, 2.4 and 3.6 s, so 3 s lies between two of them and the answer
  // has to be the earlier one. `-bf 0` leaves out B-frames, so decoding order is also display
  // order and comparing `dts_time` is enough.
  VM::test::run_command("ffmpeg -v error -f lavfi -i testsrc=duration=8:size=320x240:rate=25 "
                        "-c:v mpeg4 -q:v 2 -bf 0 -g 30 -y " + mp4, &rc);
  ASSERT_EQ(0, rc);
  const std::string packets = VM::test::run_command(
      "ffprobe -v error -select_streams v:0 -show_packets -show_entries packet=dts_time,pos,flags "
      "-of csv=p=0 " + mp4, &rc);
  ASSERT_EQ(0, rc);
  // Both stay at -1 when no key frame qualifies, which the check after the loop turns into a
  // failure instead of a comparison with a meaningless offset.
  int64_t want = -1;
  double want_time = -1;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string t, pos, flags;
    std::getline(fields, t, ',');
    std::getline(fields, pos, ',');
    std::getline(fields, flags, ',');
    if (flags.find('K') == std::string::npos) continue;
    const double time = std::stod(t);
    // Keeps the latest key frame not after 3 s: with key frames at 0, 1.2, 2.4 and 3.6 s, the
    // first three each replace the one before and the last is passed over.
    if (time <= 3.0 && time > want_time) {
      want_time = time;
      want = std::stoll(pos);
    }
  }
  ASSERT_GT(want, 0);

  const std::string data = VM::test::read_file(mp4);
  const std::string bytes = fcbtest::make_torrent("clip.mp4", {{"clip.mp4", data}});
  VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int32_t>(bytes.size()));
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  VM::test::write_file(dir.file("clip.vmp"), bytes);
  ASSERT_EQ(0, file_system_load_file(hash, dir.wfile("clip.vmp"), &torrent, L"", dir.wfile("task"),
                                     CVpBitField(), data.size(), false));
  for (size_t at = 0; at < data.size(); at += 16384) {
    const auto len = static_cast<int32_t>(std::min<size_t>(16384, data.size() - at));
    ASSERT_EQ(0, file_system_write_file(hash, data.data() + at, static_cast<uint32_t>(at / kPiece),
                                        static_cast<uint32_t>(at % kPiece), len));
  }
  FileSystem::CVmFileThread::run_pass();
  // The parser reads the stored task, not `clip.mp4`, so every piece must be in place before it is
  // asked.
  ASSERT_EQ(torrent.m_piece_count, file_system_get_bitfield(hash).set_count());

  CVmMessagePump::instance()->init_queues();
  int64_t offset = 0, time = 3000;
  // The answer is checked in the message posted to the pump, not in `offset`. The serial 7 and the
  // requested time come back in it, tying the answer to this request.
  file_system_parse_mp4(hash, dir.wfile("task/"), L"clip.mp4", offset, time, 0, 7);
  FileSystem::CVmMp4ParserThread::instance()->run_pass();
  CVmMessagePump::Message message;
  ASSERT_EQ(0, take_from_message_pump(1, message));
  // The payload is an untyped pointer, so the message number must be checked before the cast. The
  // `unique_ptr` then owns the payload and frees it.
  ASSERT_EQ(kMsgMp4Info, message.first);
  std::unique_ptr<message::get_mp4_info> info(static_cast<message::get_mp4_info*>(message.second));
  EXPECT_EQ(want, info->offset);
  EXPECT_EQ(7, info->serial);
  EXPECT_EQ(3000, info->old_time);

  int64_t seek = 3000;
  ASSERT_EQ(0, file_system_set_download_position_by_time(hash, dir.wfile("task/"), L"clip.mp4",
                                                         seek, 0, 9));
  FileSystem::CVmMp4ParserThread::instance()->run_pass();
  ASSERT_EQ(0, take_from_message_pump(1, message));
  ASSERT_EQ(kMsgMp4DownloadPos, message.first);
  std::unique_ptr<message::get_mp4_download_pos> pos(
      static_cast<message::get_mp4_download_pos*>(message.second));
  // Adding 0.5 before the cast rounds to the nearest millisecond, as 2.4 s may be held as slightly
  // less than 2400 ms and would otherwise be cut to 2399.
  EXPECT_EQ(static_cast<int64_t>(want_time * 1000 + 0.5), pos->key_time);
  ASSERT_EQ(1u, fcbtest::FakeTasks::get().positions.size());
  // The download is expected to start one piece length before the key frame, or at the key frame
  // itself when it lies no further than that into the file: 300000 gives 37856, but 200000 stays
  // 200000.
  const uint64_t start = want > 262144 ? static_cast<uint64_t>(want) - 262144 : static_cast<uint64_t>(want);
  EXPECT_EQ(start, fcbtest::FakeTasks::get().positions[0].first);

  int64_t none = 1000;
  // A request without a folder and file name is refused by its return value.
  EXPECT_EQ(-1, file_system_set_download_position_by_time(hash, L"", L"", none, 0, 1));
  FileSystem::CVmMp4ParserThread::stop();
  file_system_destroy_all();
}

// ffmpeg's fragmented film (movie fragments after an empty moov), stored
// whole: the parser refuses it, so a seek is answered at once with no key
// frame and is not asked again.
TEST(FcbMp4Test, SeekInAStoredFragmentedFilmIsAnsweredAsFailed) {
  VM::test::TempDir dir;
  const std::string mp4 = dir.file("frag.mp4");
  int rc = 0;
  // The noise makes frames compress badly, so that the file outgrows one piece. `-g 25` gives a
  // key frame at least every second, so the seek to 2 s does not fail for want of one.
  VM::test::run_command("ffmpeg -v error -f lavfi -i testsrc=duration=4:size=320x240:rate=25 "
                        "-vf noise=alls=20:allf=t -c:v mpeg4 -q:v 4 -g 25 "
                        "-movflags frag_keyframe+empty_moov -y " + mp4, &rc);
  ASSERT_EQ(0, rc);
  const std::string data = VM::test::read_file(mp4);
  ASSERT_GT(data.size(), kPiece);  // more than one piece
  const std::string bytes = fcbtest::make_torrent("frag.mp4", {{"frag.mp4", data}});
  VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int32_t>(bytes.size()));
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  VM::test::write_file(dir.file("frag.vmp"), bytes);
  ASSERT_EQ(0, file_system_load_file(hash, dir.wfile("frag.vmp"), &torrent, L"", dir.wfile("task"),
                                     CVpBitField(), data.size(), false));
  for (size_t at = 0; at < data.size(); at += 16384) {
    const auto len = static_cast<int32_t>(std::min<size_t>(16384, data.size() - at));
    ASSERT_EQ(0, file_system_write_file(hash, data.data() + at, static_cast<uint32_t>(at / kPiece),
                                        static_cast<uint32_t>(at % kPiece), len));
  }
  FileSystem::CVmFileThread::run_pass();
  // With every piece stored, the failed seek below cannot come from missing data.
  ASSERT_EQ(torrent.m_piece_count, file_system_get_bitfield(hash).set_count());

  CVmMessagePump::instance()->init_queues();
  CVmMessagePump::Message message;
  while (take_from_message_pump(1, message) == 0) {}  // answers left by earlier tests
  int64_t seek = 2000;
  ASSERT_EQ(0, file_system_set_download_position_by_time(hash, dir.wfile("task/"), L"frag.mp4",
                                                         seek, 0, 12));
  auto* parser = FileSystem::CVmMp4ParserThread::instance();
  parser->run_pass();
  ASSERT_EQ(0, take_from_message_pump(1, message));
  ASSERT_EQ(kMsgMp4DownloadPos, message.first);
  std::unique_ptr<message::get_mp4_download_pos> pos(
      static_cast<message::get_mp4_download_pos*>(message.second));
  // A key time of -1 marks the failure. It still arrives as an ordinary download-position message
  // with the caller's serial, so whoever waits for serial 12 gets an answer.
  EXPECT_EQ(-1, pos->key_time);
  EXPECT_EQ(12, pos->serial);
  // An empty queue after a single pass shows that the refused request was dropped, not kept for
  // another try.
  EXPECT_EQ(0u, parser->queued());
  FileSystem::CVmMp4ParserThread::stop();
  file_system_destroy_all();
}

} // namespace fcb_mp4_integration_test
