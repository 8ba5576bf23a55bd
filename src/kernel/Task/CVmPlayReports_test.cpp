/*
 * Drives the stall reports, the play management and the task report functions against a fake owner
 * task, fake storage and a clock moved by hand. Reports land in a recorder, and the tests look
 * records up by name and compare single fields. The first fixture supplies a helper that plays one
 * whole stall; the second adds stored pieces and a play management wired to a stall report, so
 * that stalls and play commands can be combined.
 */
#include <gtest/gtest.h>

#include "kernel/natdetector/CVmNatInterface.h"

#include "foundation/VmClock.h"
#include "kernel/Task/CVmIsUserDrag.h"
#include "kernel/Task/CVmLivePlayChokeReport.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/CVmVODPlayChokeReport.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "plugin/Dump/VmConfig.h"

namespace play_reports_test {

// Sets only the first and last bytes, so hashes made from different values differ.
VM::peer hash_of(uint8_t b) {
  uint8_t bytes[20] = {};
  bytes[0] = b;
  bytes[19] = b;
  return VM::peer(bytes, 20);
}

// One detector runs through all the steps, so their order matters. After the jump to 20, piece 29
// is 9 away and still dragging, while 30 is 10 away and ends it. From 51 to 41 is exactly 10,
// which shows that the limit is inclusive and works backwards; 40 is then only 1 from that jump
// point.
TEST(IsUserDrag, JumpsOfTenPiecesStartADragThatEndsTenPiecesLater) {
  struct Step {
    const wchar_t* file;
    uint32_t piece;
    bool dragging;
  } steps[] = {
      {L"a", 5, false}, {L"a", 6, false}, {L"a", 20, true}, // jump of 14
      {L"a", 21, true}, {L"a", 29, true}, {L"a", 30, false}, // 10 away from the jump point
      {L"a", 50, true}, {L"b", 51, false},                   // another file clears it
      {L"b", 41, true}, {L"b", 40, true},                     // backward jumps count too
  };
  CVmIsUserDrag drag;
  for (const auto& s : steps) {
    drag.update(s.file, s.piece);
    EXPECT_EQ(drag.is_user_drag(), s.dragging) << s.piece;
  }
}

class PlayReports : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  // Declared after the clock it refers to, so it is destroyed first.
  VM::ScopedClock m_scoped{m_clock};
  ReportRecorder m_reports;
  VM::peer m_hash = hash_of(0xAB);
  // Built from m_hash, which must therefore be declared above it.
  FakeOwnerTask m_owner{m_hash};

  // With pieces of 262144 bytes the first file fills pieces 0 to 2 and the second the next 38, so
  // its last piece is 3 + 38 - 1 = 40. The storage fakes are reset first so that no files of an
  // earlier test remain.
  void SetUp() override {
    fake_fs_extra::reset();
    fake_fs::reset();
    // "f.mp4" spans pieces 3 to 40.
    fake_fs::set_files(m_hash, {CSubFileInfo{L"a", 0, 3 * 262144ull}, CSubFileInfo{L"f.mp4", 0, 38 * 262144ull}});
    set_login_command_sink([this](int32_t kind, const VM::peer& h, uint32_t s, uint32_t r) {
      m_login.push_back({kind, h, s, r});
    });
  }
  // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { set_login_command_sink({}); }

  // One stall: query, failed read, then a served read after `ms`.
  int32_t stall(CVmPlayChokeReport& report, int64_t ms, uint32_t piece = 7) {
    // The query comes before the clock moves because it stamps the start, and it does so only
    // while the owner's play state is 1. The answer is 0 even for a stall too short or too long to
    // be reported, so callers check the records as well.
    report.note_data_query();
    report.update_drag(L"f.mp4", piece);
    report.start_stall(m_hash);
    report.set_filename(L"f.mp4");
    report.set_piece_idx_begin_and_len(piece, piece + 1);
    m_clock.advance(ms);
    return report.end_stall();
  }

  // The arguments of one login command as the sink receives them, with the stall length in whole
  // seconds.
  struct Login {
    int32_t kind;
    VM::peer hash;
    uint32_t seconds, rate;
  };
  std::vector<Login> m_login;
};

TEST_F(PlayReports, OnlyStallsLongerThanOneSecondAndShorterThanFiveMinutesAreReported) {
  struct Case {
    int64_t ms;
    bool reported;
  } cases[] = {{1000, false}, {1001, true}, {299999, true}, {300000, false}};
  // Each case gets a new report and an emptied record list, so the expected counts are 0 or 1 and
  // not running totals.
  for (const auto& c : cases) {
    CVmVODPlayChokeReport report(&m_owner);
    m_reports.udp.clear();
    EXPECT_EQ(stall(report, c.ms), 0);
    EXPECT_EQ(m_reports.named("pchoke").size(), c.reported ? 1u : 0u) << c.ms;
    EXPECT_EQ(report.get_play_choke_num(), c.reported ? 1u : 0u);
    EXPECT_EQ(report.note_data_query() != 0, true); // reset: the next query starts a new timing
  }
}

// The helper's default piece 7 comes back as pn, and the bounds of its file as bgn and end. The
// 1001 ms stall reaches the login command as 1 second.
TEST_F(PlayReports, StallRecordCarriesTheSpecifiedFields) {
  CVmVODPlayChokeReport report(&m_owner);
  ASSERT_EQ(stall(report, 1001), 0);
  auto records = m_reports.named("pchoke");
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  EXPECT_EQ(record_field(r, "ih"), m_hash.to_hex());
  EXPECT_EQ(record_field(r, "ct"), "1001");
  EXPECT_EQ(record_field(r, "pt"), "0");
  EXPECT_EQ(record_field(r, "pn"), "7");
  EXPECT_EQ(record_field(r, "bgn"), "3");
  EXPECT_EQ(record_field(r, "end"), "40");
  EXPECT_EQ(record_field(r, "pcn"), "0"); // stalls before this one
  EXPECT_EQ(record_field(r, "pct"), "0");
  EXPECT_EQ(r.find("dt=pchoke&ih="), 0u);
  ASSERT_EQ(m_login.size(), 1u);
  EXPECT_EQ(m_login[0].kind, 1);
  EXPECT_EQ(m_login[0].seconds, 1u);

  // The same report is used again: the reset after a stall keeps the counters, so pcn is now 1 and
  // the total time is 1001 + 2000 = 3001.
  ASSERT_EQ(stall(report, 2000), 0);
  EXPECT_EQ(record_field(m_reports.named("pchoke").back(), "pcn"), "1");
  EXPECT_EQ(report.get_play_choke_time(), 3001u);
  EXPECT_EQ(report.get_subplay_choke_num(), 2u);
}

// The second query is made 500 ms later yet returns the first stamp, because a served read that
// ends no stall does not restart the timing. A zero stamp means that nothing is being timed, as
// with an owner in play state 2 or with no owner.
TEST_F(PlayReports, ServedReadWithoutFailureKeepsTimingAndStallsNeedAPlayingOwner) {
  CVmVODPlayChokeReport report(&m_owner);
  uint32_t start = report.note_data_query();
  m_clock.advance(500);
  EXPECT_EQ(report.end_stall(), -1);
  EXPECT_EQ(report.note_data_query(), start);

  m_owner.play_state = 2;
  CVmVODPlayChokeReport paused(&m_owner);
  EXPECT_EQ(paused.note_data_query(), 0u);
  CVmVODPlayChokeReport orphan;
  EXPECT_EQ(orphan.note_data_query(), 0u);
}

TEST_F(PlayReports, StallDuringADragIsCountedApart) {
  CVmVODPlayChokeReport report(&m_owner);
  // Gives the detector a position to jump from; the helper then moves it to 40, a distance of 35.
  report.update_drag(L"f.mp4", 5);
  ASSERT_EQ(stall(report, 1500, 40), 0); // 5 -> 40 is a drag
  EXPECT_EQ(record_field(m_reports.named("pchoke").back(), "pct"), "1");
  EXPECT_EQ(report.get_drag_subplay_choke_num(), 1u);
  EXPECT_EQ(report.get_drag_subplay_choke_time(), 1500u);
  // A stall during a drag counts in the play counters too, not in the drag counters alone.
  EXPECT_EQ(report.get_play_choke_num(), 1u);
  report.clear_play_choke();
  report.clear_subplay_choke();
  report.clear_drag_subplay_choke();
  // Each clear call resets one pair of counters, so the sum is zero only if all three did their
  // part.
  EXPECT_EQ(report.get_play_choke_time() + report.get_subplay_choke_time() + report.get_drag_subplay_choke_time(), 0u);
}

TEST_F(PlayReports, LiveReportNeedsALiveOwnerAndCarriesThePositionPiece) {
  CVmLivePlayChokeReport wrong(&m_owner); // an entity owner
  // end_stall() answers 0 although nothing was sent, since it does not pass on the result of
  // report().
  EXPECT_EQ(stall(wrong, 1500), 0);
  EXPECT_TRUE(m_reports.named("pchoke").empty());

  FakeOwnerTask live(m_hash, 4);
  CVmLivePlayChokeReport report(&live);
  // The byte position becomes a piece number: 5 shifted left by 18 is 1310720, and divided by
  // 262144 that is piece 5 again.
  report.set_range(uint64_t{5} << 18, 100);
  ASSERT_EQ(stall(report, 1500), 0);
  auto r = m_reports.named("pchoke");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(record_field(r[0], "pn"), "5");
  EXPECT_EQ(record_field(r[0], "bgn"), "-1");
  EXPECT_EQ(record_field(r[0], "pct"), "0"); // play stall time before this one
}

// Gives the owner 100 stored pieces of 200, so the task counts as incomplete, which a play period
// needs in order to open. m_play holds a pointer to m_choke and is declared after it.
class PlayManagement : public PlayReports {
protected:
  void SetUp() override {
    PlayReports::SetUp();
    m_owner.bits = CVpBitField(200);
    m_owner.bits.set_range(0, 100);
    m_owner.file_bits = CVpBitField(200);
    m_owner.file_bits.set_range(0, 100);
  }
  CVmVODPlayChokeReport m_choke{&m_owner};
  CVmTaskPlayManagement m_play{&m_owner, &m_choke};
};

// Command 280 opens the period and 281 closes it with the record. The 282 that follows finds no
// open period, so the count stays at one.
TEST_F(PlayManagement, PauseAfterPlayOnAnIncompleteTaskSendsOneHaltDetail) {
  m_play.set_task_play_state(280);
  EXPECT_EQ(m_play.get_play_state(), 1);
  m_clock.advance(3000);
  m_play.set_task_play_state(281);
  m_play.set_task_play_state(282); // the period is closed already
  auto r = m_reports.named("play_halt_detail");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(record_field(r[0], "ih"), m_hash.to_hex());
  EXPECT_EQ(record_field(r[0], "tpt"), "3000");
  EXPECT_EQ(record_field(r[0], "tt"), "1");
  EXPECT_EQ(record_field(r[0], "ht"), "2"); // 100 stored, read end 0, file has 100
  EXPECT_EQ(record_field(r[0], "nt"), std::to_string(nat_get_nat_type())); // the detection's type
  EXPECT_EQ(m_play.get_play_state(), 3);
}

// Type 2 needs both at least 64 stored pieces ahead of the read and more than 16 stored in the
// played file. A read end of 36 leaves 100 - 36 = 64 and gives 2, while 37 leaves 63 and gives 1.
// A read end of 101 must give 1 too, so the difference may not wrap around to a huge unsigned
// number.
TEST_F(PlayManagement, HaltTypeDependsOnStoredPiecesAheadOfTheRead) {
  struct Case {
    uint32_t read_end;
    uint32_t file_stored;
    int32_t halt_type;
  } cases[] = {
      {0, 100, 2}, {36, 100, 2}, {37, 100, 1}, // 100 - 37 < 64
      {101, 100, 1},                            // read beyond the stored count
      {0, 16, 1}, {0, 17, 2},                   // the played file's stored pieces
  };
  for (const auto& c : cases) {
    m_owner.file_bits = CVpBitField(200);
    m_owner.file_bits.set_range(0, c.file_stored);
    m_play.record_read(L"f", c.read_end, 0);
    m_play.set_task_play_state(280);
    EXPECT_EQ(m_play.get_halt_type(), c.halt_type) << c.read_end << " " << c.file_stored;
  }
  EXPECT_TRUE(m_reports.named("play_halt_detail").empty()); // repeated plays send nothing
}

// The stall comes before the play command, so both counters stand at 1 when it arrives. The
// command clears the sub-play counter even though a complete task opens no period, and the later
// stop has nothing to report.
TEST_F(PlayManagement, PlayOnACompleteTaskOpensNoPeriodButClearsSubPlayCounters) {
  m_owner.bits = CVpBitField(10, true);
  ASSERT_EQ(stall(m_choke, 1500), 0);
  m_play.set_task_play_state(280);
  EXPECT_EQ(m_choke.get_subplay_choke_num(), 0u);
  EXPECT_EQ(m_choke.get_play_choke_num(), 1u);
  m_play.set_task_play_state(282);
  EXPECT_TRUE(m_reports.named("play_halt_detail").empty());
}

// The value is written only when the command is 282 and more than 20 pieces are stored; the cases
// break one condition at a time.
TEST_F(PlayManagement, StopOfAnEmptyStartRecordsThePeakRateAboveTwentyStoredPieces) {
  struct Case {
    uint32_t stored;
    int32_t command;
    bool written;
  } cases[] = {{21, 282, true}, {20, 282, false}, {21, 281, false}};
  for (const auto& c : cases) {
    // -7 serves as a marker: if the setting still holds it after the command, nothing was written.
    config_set_int(174, -7);
    CVmTaskPlayManagement play(&m_owner, &m_choke);
    play.mark_empty_start();
    // The bits still hold the pieces of the previous case, so they are emptied before play starts
    // and filled again before the closing command.
    m_owner.bits = CVpBitField(200);
    play.set_task_play_state(280);
    m_owner.bits.set_range(0, c.stored);
    play.set_task_play_state(c.command);
    EXPECT_EQ(config_get_int(174, 0) != -7, c.written) << c.stored << " " << c.command;
  }
}

// The record goes out on the change from watched to not watched, so a 0 before any watching and a
// second 0 send nothing. The watched time covers the stall as well: 2000 + 1000 = 3000 ms.
TEST_F(PlayManagement, WatchingEndsWithOnePlayHaltRecord) {
  m_play.set_play_status(0); // never watched: nothing
  EXPECT_TRUE(m_reports.named("play_halt").empty());
  m_play.set_play_status(1);
  EXPECT_TRUE(fake_fs_extra::playing(m_hash));
  ASSERT_EQ(stall(m_choke, 2000), 0);
  m_clock.advance(1000);
  m_play.set_play_status(0);
  EXPECT_FALSE(fake_fs_extra::playing(m_hash));
  auto r = m_reports.named("play_halt");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(record_field(r[0], "hc"), "1");
  EXPECT_EQ(record_field(r[0], "hta"), "2000");
  EXPECT_EQ(record_field(r[0], "tpt"), "3000");
  // Sending the record also clears the play counters, so the next watching starts from zero.
  EXPECT_EQ(m_choke.get_play_choke_num(), 0u);
  m_play.set_play_status(0);
  EXPECT_EQ(m_reports.named("play_halt").size(), 1u);
}

// Follows one read through both classes: the play command opens the period, the miss and the hit
// make a 1500 ms stall, and the stop reports it as part of the period. The play command has to
// come first because it clears the sub-play counters. The single drag update has no earlier
// position to jump from, so dhc stays 0.
TEST_F(PlayManagement, ReadMissThenHitThenStopGivesOneStallAndOneHaltDetail) {
  m_play.set_task_play_state(280);
  m_choke.note_data_query();
  m_choke.update_drag(L"f.mp4", 3);
  m_choke.start_stall(m_hash);
  m_choke.set_filename(L"f.mp4");
  m_choke.set_piece_idx_begin_and_len(3, 4);
  m_clock.advance(1500);
  EXPECT_EQ(m_choke.end_stall(), 0);
  m_play.record_read(L"f.mp4", 4, 3 * 262144);
  m_play.set_task_play_state(282);
  ASSERT_EQ(m_reports.named("pchoke").size(), 1u);
  auto detail = m_reports.named("play_halt_detail");
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(record_field(detail[0], "hc"), "1");
  EXPECT_EQ(record_field(detail[0], "hta"), "1500");
  EXPECT_EQ(record_field(detail[0], "dhc"), "0");
}

TEST(TaskReports, UrlErrorRecordIsCutAt255Characters) {
  ReportRecorder reports;
  report_url_error(1, L"ABC", L"12x");
  ASSERT_EQ(reports.udp.size(), 1u);
  EXPECT_EQ(reports.udp[0], "dt=urlerr&type=1&hash=ABC&content=12x");
  // The content alone is longer than the limit. The check on the prefix shows that the cut takes
  // the end of the record and leaves the leading fields whole.
  report_url_error(-1, L"", std::wstring(400, L'z'));
  EXPECT_EQ(reports.udp[1].size(), 255u);
  EXPECT_EQ(reports.udp[1].rfind("dt=urlerr&type=-1&hash=&content=zzz", 0), 0u);
}

// The creation exceptions made and thrown without setting anything carry
// code -1, and such a URL error is reported with type -1, empty hash and
// content; what is set survives the copy a throw makes.
TEST(TaskReports, ExceptionsMadeBareCarryMinusOneAndSettersSurviveTheThrow) {
  ReportRecorder reports;
  try {
    throw CVmExpBadurl();
  } catch (const CVmExpBadurl& e) {
    report_url_error(e.get_code(), e.get_hash_text(), e.get_content());
  }
  ASSERT_EQ(reports.udp.size(), 1u);
  EXPECT_EQ(reports.udp[0], "dt=urlerr&type=-1&hash=&content=");
  CVmExpBadurl bad;
  bad.set_code(1);
  bad.set_hash_text(L"ABC");
  bad.set_content(L"12x");
  try {
    // Throwing a named object copies it into the exception, so the handler sees the copy and not
    // bad itself.
    throw bad;
  } catch (const CVmExpBadurl& e) {
    EXPECT_EQ(e.get_code(), 1);
    EXPECT_EQ(e.get_hash_text(), L"ABC");
    EXPECT_EQ(e.get_content(), L"12x");
  }
  CVmExpTaskFail fail;
  EXPECT_EQ(fail.get_code(), -1);
  fail.set_code(20);
  EXPECT_EQ(fail.get_code(), 20);
}

// Kind 0 gives dtvmp and kind 1 gives dtjs, while le runs from 0 to 3 for success, timeout, failed
// check and write error. Times are passed in seconds and recorded in milliseconds, so 1.5 becomes
// 1500 and 0.25 becomes 250. The last argument of the write error, 28, does not appear in its
// record.
TEST(TaskReports, FetchRecordsByKindAndResult) {
  ReportRecorder reports;
  report_seed_fetch_ok(0, 5, L"http://h/a.vmp", 7, 1.5);
  report_seed_timeout(1, L"http://h/j", 8, 15.0, 2);
  report_seed_check_fail(0, 3, L"u", 9, 2.0, 42);
  report_seed_write_error(1, 4, L"v", 10, 0.25, 28);
  report_seed_fetch_ok(2, 5, L"x", 7, 1.5); // unknown kind: nothing
  std::vector<std::string> expected = {
      "dt=dtvmp&sip=7&url=http://h/a.vmp&le=0&wpt=5&spt=1500",
      "dt=dtjs&sip=8&url=http://h/j&le=1&wpt=2&spt=15000",
      "dt=dtvmp&sip=9&url=u&le=2&wpt=3&spt=42", // the check value, not the time
      "dt=dtjs&sip=10&url=v&le=3&wpt=4&spt=250",
  };
  // Comparing the whole list also fixes the order and shows that the unknown kind added no record.
  EXPECT_EQ(reports.udp, expected);
}

} // namespace play_reports_test
