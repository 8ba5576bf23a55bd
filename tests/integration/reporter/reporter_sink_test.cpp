// The statistics reporters end to end: records and report lines handed to the
// kernel's entry points arrive at vmtestbed's sinks as the exact texts the
// collector and the HTTP server expect, and nothing is sent while reporting
// is switched off or after the reporter has been released.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "kernel/LocalIO/VmLocalIOServices.h"
#include "kernel/Task/VmTaskReport.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/tracker/CReportPolicy.h"
#include "kernel/tracker/VmHttpReporter.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"
#include "testbed/support/VmTestbed.h"

namespace {

const std::string kPeerId = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string kMac = "0A1B2C3D4E5F";

class ReporterSink : public testing::Test {
protected:
  void SetUp() override {
    VM::settings_reset();
    ASSERT_TRUE(VM::settings_load_file(m_tb.settings_path().string()));
    config_set_int(config_item::kEnableQualityCollecting, 1);
    reporter_forget_settings(); // this testbed's port
    // Each case stands for a process of its own: no report session yet (a
    // released reporter leaves its session as it was).
    report_session_reset();
  }
  void TearDown() override {
    reporter_release();
    http_reporter_release();
    VM::settings_reset();
  }
  static void create_udp() {
    reporter_create(2, kPeerId, L"2.8.8.124", L"", kMac);
  }

  // The datagram text of the one sink line that contains `needle`.
  std::string udp_text(const std::string& needle) {
    const auto lines = m_tb.wait_received("stats", needle);
    if (lines.size() != 1) return "<missing: " + m_tb.read_received("stats") + ">";
    const size_t at = lines[0].find("\tudp\t");
    return at == std::string::npos ? lines[0] : lines[0].substr(at + 5);
  }

  VM::VmTestbed m_tb;
};

TEST_F(ReporterSink, RecordsArriveAsDatagramsWithPvsAndCommonSuffix) {
  create_udp();
  report_record("dt=urlerr&type=1&hash=AB&content=x");
  report_tcp_stat(5, 0, 4, 0, 2);
  // The records the reporter formats itself carry their mode field where the
  // collector reads it: task_stat before mdt, sys_res_used the mode the UI
  // connection passes (4 here while the process-wide one is 2).
  report_task_stat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  localio::report_system_resources(4);
  report_task_flush_stat("AB12", 1, 2, 3, 4, 2);
  report_play_halt_stat("AB12", 2, 1500, 9000, 1, 2);
  report_set_version(4);
  report_udpt_stat(7, 1, 6, 1, 3);
  report_media_server_stat("5A79", 0x7F000001, 900, 600, 65536);

  const std::string suffix = "&sid=0&pgid=(\\d+)&mac=0A1B2C3D4E5F&vv=2\\.8\\.8\\.124";
  const struct {
    std::string needle;
    std::string pattern;
  } cases[] = {
      {"dt=init&", "dt=init&cvs=2\\.8\\.8\\.124&pid=" + kPeerId + "&pip=\\d+&pvs=2&guid=" + suffix},
      {"dt=urlerr&", "dt=urlerr&type=1&hash=AB&content=x&pvs=2" + suffix},
      {"dt=tcp&", "dt=tcp&atc=5&ptc=0&atsc=4&ptsc=0&nt=2&pvs=2" + suffix},
      {"dt=udpt&", "dt=udpt&auc=7&puc=1&ausc=6&pusc=1&nt=3&pvs=4" + suffix},
      {"dt=ms&", "dt=ms&ih=5A79&mi=2130706433&mdr=900&adr=600&td=65536&pvs=4" + suffix},
      {"dt=task_stat&",
       "dt=task_stat&btd=1&btp=2&btsd=3&btst=4&ftd=5&ftp=6&ftsd=7&ftst=8&dr=9&ur=10&pvs=2&mdt=11" +
           suffix},
      {"dt=sys_res_used&",
       "dt=sys_res_used&os=&mem=[1-9]\\d*&vmvm=[1-9]\\d*&vmpm=\\d+&pvs=4" + suffix},
      {"dt=task_flush&", "dt=task_flush&ih=AB12&ud=1&uu=2&td=3&tu=4&nt=2&pvs=2" + suffix},
      {"dt=play_halt&", "dt=play_halt&ih=AB12&hc=2&hta=1500&tpt=9000&tt=1&nt=2&pvs=2" + suffix},
  };
  std::set<int> pgids;
  for (const auto& c : cases) {
    const std::string text = udp_text(c.needle);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(c.pattern))) << text;
    pgids.insert(std::stoi(m[1]));
  }
  // Every datagram carries its own counter value, consecutive ones.
  ASSERT_EQ(pgids.size(), 9u);
  EXPECT_EQ(*pgids.rbegin() - *pgids.begin(), 8);
  // The last media server's flow is kept in the profile as well.
  EXPECT_EQ(config_get_wstring(120),
            L"5A79 ls_ms_ip 127.0.0.1 ls_ms_maxdownload 900 ls_ms_avgd 600 download bytes:65536");
}

// The local-interface record: stamp and clock are two readings of the
// kernel clock, one after the other; lt is the Unix time in seconds.
TEST_F(ReporterSink, LocalioRecordCarriesTwoClockReadingsAndUnixTime) {
  // The system clock, except that each reading is at least one millisecond
  // after the last and the wall clock stands still.
  class CountingClock : public VM::IClock {
  public:
    int64_t monotonic_ms() override {
      std::lock_guard lock(m_mutex);
      m_last = std::max(VM::system_clock().monotonic_ms(), m_last + 1);
      return m_last;
    }
    int64_t wall_ms() override { return 1700000123456LL; }
    void sleep_for(int64_t ms, const std::atomic<bool>* stop) override {
      VM::system_clock().sleep_for(ms, stop);
    }

  private:
    std::mutex m_mutex;
    int64_t m_last = 0;
  };
  create_udp();
  // The clock stays installed until the record has gone out: its readings
  // may run a few milliseconds ahead of the system clock, and a job whose
  // start was stamped ahead of a later reading would see its interval as
  // long past and drop the record.
  CountingClock clock;
  VM::ScopedClock scoped(clock);
  localio::report_localio(3, 17, 2);
  const std::string text = udp_text("dt=localio&");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex(
          "dt=localio&type=3&sn=17&stamp=(\\d+)&clock=(\\d+)&task=2&lt=1700000123&pvs=2&.*")))
      << text;
  EXPECT_LT(std::stoll(m[1]), std::stoll(m[2])) << "one reading used twice";
}

TEST_F(ReporterSink, SwitchedOffSendsNothingAndReleaseStopsSending) {
  config_set_int(config_item::kEnableQualityCollecting, 0);
  create_udp();
  report_record("dt=urlerr&type=9&hash=OFF&content=off");
  reporter_release();

  // Item 114 is read once per process: switching it on changes nothing
  // until the process reads it again.
  config_set_int(config_item::kEnableQualityCollecting, 1);
  create_udp();
  report_record("dt=urlerr&type=9&hash=STILLOFF&content=off");
  reporter_release();
  reporter_forget_settings();
  create_udp();
  report_record("dt=urlerr&type=9&hash=ON&content=on");
  ASSERT_EQ(m_tb.wait_received("stats", "hash=ON&").size(), 1u) << m_tb.read_received("stats");
  reporter_release();
  report_record("dt=urlerr&type=9&hash=AFTER&content=after");

  // A last reporter proves the sink has seen everything queued before it.
  create_udp();
  report_record("dt=urlerr&type=9&hash=LAST&content=last");
  ASSERT_EQ(m_tb.wait_received("stats", "hash=LAST&").size(), 1u);
  const std::string log = m_tb.read_received("stats");
  EXPECT_EQ(log.find("hash=OFF"), std::string::npos) << log;
  EXPECT_EQ(log.find("hash=STILLOFF"), std::string::npos) << log;
  EXPECT_EQ(log.find("hash=AFTER"), std::string::npos) << log;
  // Switched off, not even the init record went out: exactly the two later ones did.
  EXPECT_EQ(m_tb.wait_received("stats", "dt=init&", 2).size(), 2u) << log;
}

// Releasing the reporter (the kernel's stop) leaves the report session as
// it was: the session state is written only by a bootstrap reply.
TEST_F(ReporterSink, AReleaseKeepsTheReportSession) {
  create_udp();
  report_record("dt=urlerr&type=9&hash=FIRST&content=first");
  ASSERT_EQ(m_tb.wait_received("stats", "hash=FIRST&").size(), 1u) << m_tb.read_received("stats");
  const report_session_t before = report_session();
  ASSERT_TRUE(before.ready);
  reporter_release();
  const report_session_t after = report_session();
  EXPECT_TRUE(after.ready);
  EXPECT_EQ(after.sid, before.sid);
  EXPECT_EQ(after.address, before.address);
  EXPECT_EQ(after.port, before.port);
  create_udp();
  report_record("dt=urlerr&type=9&hash=SECOND&content=second");
  EXPECT_EQ(m_tb.wait_received("stats", "hash=SECOND&").size(), 1u) << m_tb.read_received("stats");
}

TEST_F(ReporterSink, ReportLinesArriveAsGetRequestsUnchanged) {
  http_report("/PC/before?x=1"); // no reporter yet: dropped
  http_reporter_create();
  http_report("/PC/task_stat?mac=0A1B2C3D4E5F&bt=12");
  // The task code's lines take the same road.
  task_http_report("/PC/taskflux_source?rprotocol=2*_*cip=1*_*ih=AB");
  EXPECT_EQ(
      m_tb.wait_received("stats", "\thttp\tGET /PC/task_stat?mac=0A1B2C3D4E5F&bt=12\t").size(), 1u)
      << m_tb.read_received("stats");
  EXPECT_EQ(
      m_tb.wait_received("stats", "\thttp\tGET /PC/taskflux_source?rprotocol=2*_*cip=1*_*ih=AB\t")
          .size(),
      1u)
      << m_tb.read_received("stats");

  http_reporter_release();
  http_report("/PC/after?x=1");
  http_reporter_create();
  http_report("/PC/last?x=1");
  ASSERT_EQ(m_tb.wait_received("stats", "GET /PC/last?x=1").size(), 1u);
  const std::string log = m_tb.read_received("stats");
  EXPECT_EQ(log.find("/PC/before"), std::string::npos) << log;
  EXPECT_EQ(log.find("/PC/after"), std::string::npos) << log;
}

TEST_F(ReporterSink, RefusedLineIsAttemptedOnceAndLaterLinesStillGo) {
  // A server that refuses the connection: the line is dropped, the reporter goes on.
  VM::settings_set("stat_http_host", "127.0.0.1:1");
  http_reporter_create();
  http_report("/PC/refused?x=1");
  VM::settings_set("stat_http_host", "127.0.0.1:" + std::to_string(m_tb.stats_http_port()));
  http_report("/PC/after_refused?x=1");
  ASSERT_EQ(m_tb.wait_received("stats", "GET /PC/after_refused?x=1").size(), 1u)
      << m_tb.read_received("stats");
  EXPECT_EQ(m_tb.read_received("stats").find("/PC/refused"), std::string::npos);
}

} // namespace
