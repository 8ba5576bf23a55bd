// Seeking a stored film by play time on the MP4 parser thread: a film whose
// head is all stored but that the parser refuses is answered as a failed
// lookup at once instead of being re-parsed every pass; a film whose head is
// still downloading is retried and answered once its head arrives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "mp4_explorer/mp4_test_support.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace mp4_file_ops_test {

using namespace mp4_test;

constexpr size_t kPiece = 262144;
constexpr size_t kSub = 16384;

class Mp4SeekTest : public vmtest::DumpFixture {
protected:
  void SetUp() override {
    vmtest::DumpFixture::SetUp();
    fcbtest::FakeTasks::get().reset();
  }
  void TearDown() override {
    FileSystem::CVmMp4ParserThread::stop();
    CVmMessagePump::Message m;
    while (take_from_message_pump(1, m) == 0) {
    }
    file_system_destroy_all();
    vmtest::DumpFixture::TearDown();
  }

  // Storage's dump (category 20) on, written to stdout.
  void dump_on() {
    config_set_int(206 + 20, 1);
    ASSERT_EQ(0, CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual));
  }

  void load(const std::string& film) {
    m_film = film;
    const std::string bytes = fcbtest::make_torrent("film.mp4", {{"film.mp4", film}});
    m_torrent = std::make_unique<VM::torrent_file>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(m_torrent->is_valid());
    m_hash = VM::peer(m_torrent->m_info_hash.data(), 20);
    VM::test::write_file(m_dir.file("film.vmp"), bytes);
    ASSERT_EQ(0, file_system_load_file(m_hash, m_dir.wfile("film.vmp"), m_torrent.get(), L"",
                                       m_dir.wfile("task"), CVpBitField(), film.size(), false));
    CVmMessagePump::instance()->init_queues();
  }

  void store_piece(uint32_t piece) {
    for (size_t at = piece * kPiece; at < std::min(m_film.size(), (piece + 1) * kPiece);
         at += kSub) {
      const auto len = static_cast<int32_t>(std::min(kSub, m_film.size() - at));
      ASSERT_EQ(0, file_system_write_file(m_hash, m_film.data() + at, piece,
                                          static_cast<uint32_t>(at % kPiece), len));
    }
    FileSystem::CVmFileThread::run_pass();
  }

  void seek(int64_t time, int32_t serial) {
    ASSERT_EQ(0, file_system_set_download_position_by_time(m_hash, m_dir.wfile("task/"),
                                                           L"film.mp4", time, 0, serial));
  }

  // The download-position answer of one parser pass, if it gave one.
  std::optional<message::get_mp4_download_pos> pass() {
    FileSystem::CVmMp4ParserThread::instance()->run_pass();
    CVmMessagePump::Message m;
    if (take_from_message_pump(1, m) != 0) return std::nullopt;
    EXPECT_EQ(kMsgMp4DownloadPos, m.first);
    std::unique_ptr<message::get_mp4_download_pos> answer(
        static_cast<message::get_mp4_download_pos*>(m.second));
    return *answer;
  }

  size_t queued() { return FileSystem::CVmMp4ParserThread::instance()->queued(); }

  VM::test::TempDir m_dir;
  std::string m_film;
  std::unique_ptr<VM::torrent_file> m_torrent;
  VM::peer m_hash;
};

// ftyp, a media box spanning two pieces, then the moov in piece 2 (the head
// a player needs last).
std::string film_with_moov_at_end() {
  return ftyp() + box("mdat", std::string(2 * kPiece, 'm')) + tiny_moov(40);
}

// Sound boxes whose video track's only sync sample lies outside its sample
// table: the parse finishes, with no key frame, and is not a parse failure.
TEST_F(Mp4SeekTest, AVideoTrackWhoseSyncSamplesAreAllInvalidParsesWithNoKeyFrame) {
  const std::string media(kPiece, 'm');
  std::string no_key_frame = tiny_moov(40);
  no_key_frame.replace(no_key_frame.find("stss") + 12, 4, u32(9));
  dump_on();
  load(ftyp() + box("mdat", media) + no_key_frame);
  store_piece(0);
  store_piece(1);
  seek(5000, 21);
  testing::internal::CaptureStdout();
  const auto answer = pass();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, log.find("parse fail")) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_EQ(std::string::npos, log.find("keyframe time-offset-map(2)")) << "a key frame was taken";
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(21, answer->serial);
  // No key frame at or before the time: the time stays as asked.
  EXPECT_EQ(5000, answer->key_time);
  FileSystem::CVmMp4ParserThread::stop();
  file_system_destroy_all();
}

TEST_F(Mp4SeekTest, AStoredFilmThatDoesNotParseIsAnsweredAsFailedAndNotRetried) {
  struct Case {
    const char* name;
    std::string film;
    std::vector<uint32_t> stored;
    const char* reason; // the parser's, as logged
  };
  const std::string media(kPiece, 'm');
  const Case cases[] = {
      {"not an MP4",
       fcbtest::random_bytes(kPiece + 5000, 3),
       {0, 1},
       "malformed or cut short box at offset 0"},
      {"fragmented",
       ftyp() + tiny_moov(0) + box("moof", std::string(16, '\0')) + box("mdat", media),
       {0, 1},
       "fragmented MP4"},
      // The parser gives up within the first piece: the missing rest cannot change that.
      {"not an MP4, only its head stored",
       fcbtest::random_bytes(3 * kPiece, 4),
       {0},
       "malformed or cut short box at offset 0"},
  };
  dump_on();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.film);
    for (uint32_t p : c.stored)
      store_piece(p);
    seek(5000, 21);
    testing::internal::CaptureStdout();
    const auto answer = pass();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("Set Download Position(parse fail), not an MP4 the "
                                          "parser reads|hash=" +
                                          m_hash.to_hex() + "|time=5000|reason=" + c.reason))
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(-1, answer->key_time);
    EXPECT_EQ(21, answer->serial);
    EXPECT_EQ(5000, answer->q_time);
    EXPECT_EQ(m_hash, answer->hash);
    EXPECT_EQ(0u, queued()); // nothing re-posted
    EXPECT_FALSE(pass().has_value());
    EXPECT_TRUE(fcbtest::FakeTasks::get().positions.empty());
    FileSystem::CVmMp4ParserThread::stop();
    file_system_destroy_all();
  }
}

TEST_F(Mp4SeekTest, AFilmWhoseHeadIsDownloadingIsRetriedAndAnsweredWhenTheHeadArrives) {
  load(film_with_moov_at_end());
  store_piece(0);
  store_piece(1);
  seek(0, 22);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(pass().has_value()) << i;
    EXPECT_EQ(1u, queued()) << i; // asked again on the next pass
  }
  store_piece(2);
  const auto answer = pass();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(0, answer->key_time); // the first key frame, at offset 40
  EXPECT_EQ(22, answer->serial);
  EXPECT_EQ(0u, queued());
  ASSERT_EQ(1u, fcbtest::FakeTasks::get().positions.size());
  EXPECT_EQ(40u, fcbtest::FakeTasks::get().positions[0].first);
}

} // namespace mp4_file_ops_test
