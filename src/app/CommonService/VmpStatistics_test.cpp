// Statistics records, the sender and the play report managers.

#include "app/CommonService/VmpBootAndExitSQLogManager.h"
#include "app/CommonService/VmpDownloadSQLog.h"
#include "app/CommonService/VmpFirstBufferSQLog.h"
#include "app/CommonService/VmpLivePlayReportMgr.h"
#include "app/CommonService/VmpLiveStuckSQLog.h"
#include "app/CommonService/VmpMarkSQLog.h"
#include "app/CommonService/VmpPlayReportMgr.h"
#include "app/CommonService/VmpPushClickSQLog.h"
#include "app/CommonService/VmpSpreadSQLog.h"
#include "app/CommonService/VmpStatsTestSupport.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpMarkParam.h"

#include <gtest/gtest.h>

using namespace vmp_test;

namespace {

// The smallest record that can be sent. It lists "z" before "a", the reverse of the map's order,
// so a URL written in map order would fail the key check.
class BareRecord : public VmpSQLogBase {
public:
  std::string base = "http://h/p";
  std::string value;
  std::optional<std::string> getReportURL() const override { return base; }
  std::vector<std::string> otherParamsSortedKeys() const override { return {"z", "a"}; }
  void addOtherParams(Params& p) const override {
    p["z"] = value;
    p["a"] = "1";
  }
};

// Spelled out here instead of taken from headerParamsSortedKeys(), so that a changed order or a
// lost field in the code makes the tests fail.
const std::vector<std::string> kHeader = {"dev", "mac", "ver", "nt", "fudid", "sid"};

std::vector<std::string> withHeader(std::vector<std::string> own) {
  std::vector<std::string> keys = kHeader;
  keys.insert(keys.end(), own.begin(), own.end());
  return keys;
}

} // namespace

TEST_F(StatsTest, UrlListsCommonFieldsThenOwnKeysAndEscapesValuesOnly) {
  BareRecord r;
  // Holds the characters that would break a query if written raw: "&" must become %26, "=" %3D,
  // "?" %3F, "/" %2F, and the space %20 rather than "+".
  r.value = "a&b=c?d/e f";
  const auto [path, query] = splitUrl(*r.logReportURL());
  EXPECT_EQ(path, "/p");
  EXPECT_EQ(keysOf(query), withHeader({"z", "a"}));
  EXPECT_EQ(valueOf(query, "z"), "a%26b%3Dc%3Fd%2Fe%20f");
  EXPECT_EQ(valueOf(query, "ver"), "3.2.1");
  EXPECT_EQ(valueOf(query, "nt"), "1");
  EXPECT_EQ(valueOf(query, "sid"), "0");
  EXPECT_EQ(valueOf(query, "fudid"), VMUtility_UDID::udid());

  r.base = "http://h/p?";
  EXPECT_EQ(r.logReportURL()->find("http://h/p?dev="), 0u);
}

TEST_F(StatsTest, NetworkStatusMapsToNt) {
  // 0 and 7 stand for statuses outside 1 to 3; both must take the default branch and give "3".
  const std::pair<std::int64_t, const char*> cases[] = {{1, "1"}, {2, "2"}, {3, "-1"}, {0, "3"}, {7, "3"}};
  for (const auto& [status, nt] : cases) {
    m_provider->status = status;
    EXPECT_EQ(VmpSQLogBase::networkType(), nt) << status;
  }
}

TEST_F(StatsTest, WithoutProviderTheReportStillGoesWithEmptyValues) {
  // The next sharedInstance() then returns a new object without the fixture's provider, kernel
  // service or HTTP sender.
  VmpReportInterface::releaseInstance();
  auto bare = VmpReportInterface::sharedInstance();
  // Must be set before the first report, or send() would put a real request in the queue.
  bare->setHttpSender([this](const std::string& url, VmpReportInterface::HttpKind) { m_http.push_back(url); });
  bare->addASQLog(BareRecord());
  ASSERT_EQ(http().size(), 1u);
  const auto query = splitUrl(http()[0]).second;
  EXPECT_EQ(valueOf(query, "ver"), "");
  EXPECT_EQ(valueOf(query, "sid"), "");
  // Without a provider the status reads 0, which networkType() turns into "3".
  EXPECT_EQ(valueOf(query, "nt"), "3");
  // The default kernel service records the same text, and hands it to the
  // kernel's service once that is installed, before any later report.
  auto recorder = std::dynamic_pointer_cast<VmpLowerReportRecorder>(bare->lowerService());
  // Stops the test here if the default service is not a recorder, since the pointer is
  // dereferenced next.
  ASSERT_TRUE(recorder);
  EXPECT_EQ(recorder->texts(), http());
  auto kernel = std::make_shared<VmpLowerReportRecorder>();
  // Moves the first report from the recorder to the kernel; the second then goes there directly.
  // The kernel's list must therefore equal both HTTP texts in order, and the recorder must be
  // empty.
  bare->setLowerService(kernel);
  bare->addASQLog(BareRecord());
  ASSERT_EQ(http().size(), 2u);
  EXPECT_EQ(kernel->texts(), http());
  EXPECT_TRUE(recorder->texts().empty());
}

TEST_F(StatsTest, ClarityCodes) {
  const std::pair<const char*, const char*> cases[] = {{"tv", "1"}, {"dvd", "2"},  {"hd", "3"},
                                                       {"sdvd", "4"}, {"HD", ""}, {"", ""}, {"4k", ""}};
  for (const auto& [name, code] : cases) EXPECT_EQ(VmpReportInterface::clarityCode(name), code) << name;
}

// Covers the three ways into send(): a URL with parameters, a cookie report without any, and a
// record. The parameters are given as b, a and must leave as a, b. Comparing the kernel's texts
// with the HTTP list checks content, order and number at once.
TEST_F(StatsTest, EveryReportGoesOnceOverHttpAndOnceToTheKernel) {
  m_sender->directReport("http://h/x", pf::Dictionary{{"b", "2"}, {"a", "1"}});
  m_sender->directCookieReport("http://h/ad", std::nullopt);
  m_sender->addASQLog(VmpSpreadSQLog());
  ASSERT_EQ(http().size(), 3u);
  EXPECT_EQ(http()[0], "http://h/x?a=1&b=2");
  EXPECT_EQ(m_kinds[1], VmpReportInterface::HttpKind::kWithCookies);
  EXPECT_EQ(m_kernel->texts(), http());
}

TEST_F(StatsTest, RecordValuesFollowTheirConventions) {
  VmpFirstBufferSQLog fb;
  fb.status = -100;
  // Both fractions must be cut toward zero: 999.9 gives 999 where rounding would give 1000, and
  // -1500.7 gives -1500 where rounding down would give -1501.
  fb.bufferTime = 999.9;
  fb.beginPos = -1500.7;
  const auto q = splitUrl(*fb.logReportURL()).second;
  EXPECT_EQ(keysOf(q), withHeader({"ih", "svr", "ok", "bpos", "btm", "drate", "nrate", "msok", "ptype", "rt", "ip",
                                   "cl", "mid", "eid", "vid", "vt", "messageid", "type", "lian", "rtm", "stype",
                                   "apptype", "rprotocol"}));
  EXPECT_EQ(valueOf(q, "ok"), "-100");
  EXPECT_EQ(valueOf(q, "btm"), "999");
  EXPECT_EQ(valueOf(q, "bpos"), "-1500");
  // Fields left unset still appear in the URL: "ih" and "vt" with an empty value, "lian" with "0".
  EXPECT_EQ(valueOf(q, "ih"), "");
  EXPECT_EQ(valueOf(q, "vt"), "");
  EXPECT_EQ(valueOf(q, "lian"), "0");

  const auto live = splitUrl(*VmpLiveStuckSQLog().logReportURL());
  EXPECT_EQ(live.first, "/ecom_mobile/livestuck");
  EXPECT_EQ(keysOf(live.second), withHeader({"ih", "cid", "ok", "stuck_time"}));

  // This record turns the common fields off, so its key list is compared without withHeader() and
  // its URL starts with "cli".
  const auto spread = splitUrl(*VmpSpreadSQLog().logReportURL());
  EXPECT_EQ(spread.first, "/api/start_report");
  EXPECT_EQ(keysOf(spread.second), (std::vector<std::string>{"cli", "idfa", "mac", "fudid", "app_version"}));
  EXPECT_EQ(VmpSpreadSQLog().logReportURL()->find("http://partner.test/api/start_report?cli=ipad_app_main"), 0u);

  VmpPushClickSQLog push;
  push.action = 1;
  push.videotype = 2;
  EXPECT_EQ(valueOf(splitUrl(*push.logReportURL()).second, "action"), "2");
  VmpDownloadSQLog download;
  download.bitrate = "sdvd";
  download.vid = "not-sent";
  const auto dq = splitUrl(*download.logReportURL()).second;
  EXPECT_EQ(valueOf(dq, "cl"), "4");
  // The "<absent>" result tells a key missing from the URL apart from one sent with an empty
  // value, which reads as "".
  EXPECT_EQ(valueOf(dq, "vid"), "<absent>");
}

// Checks the path from the rating prompt to the sender: sendCommentRecord() reaches addASQLog()
// through the callback that sharedInstance() installs when it makes the instance. The answer 2
// comes back as "Action", and the single startApp() as "TSCount" 1.
TEST_F(StatsTest, RatingAnswerSendsACommentRecord) {
  VmpMarkParam::startApp();
  VmpMarkParam::action(2);
  VmpMarkParam::sendCommentRecord();
  ASSERT_EQ(paths(), std::vector<std::string>{"/ecom_mobile/comment"});
  const auto q = last("/ecom_mobile/comment");
  EXPECT_EQ(valueOf(q, "Action"), "2");
  EXPECT_EQ(valueOf(q, "TSCount"), "1");
  // The time is expected with one decimal, not as the whole number integerText() would give.
  EXPECT_EQ(valueOf(q, "TPiont"), "1420070400.0");
}

TEST_F(StatsTest, LaunchCountKeepsTheWatchingOfEarlierLaunches) {
  VmpMarkSQLog::startApp();
  // Watching is passed in seconds and read back in hours: 3 * 3600 gives 3.
  VmpMarkSQLog::watchDuartion(3 * 3600.0);
  VmpMarkSQLog::startApp(); // the next launch
  EXPECT_EQ(VmpMarkSQLog::startAppCount(), 2);
  EXPECT_EQ(VmpMarkSQLog::curWatchDuartion(), 3);
  EXPECT_EQ(VmpMarkSQLog::totalWatchDuartion(), 3);
  // The rating reminder's own launch count is the one that starts it again.
  VmpMarkParam::startApp();
  // The reminder's startApp() clears the current watching, and it shares the launch counter with
  // the record: two launches above and this one make 3.
  EXPECT_EQ(VmpMarkSQLog::curWatchDuartion(), 0);
  EXPECT_EQ(VmpMarkSQLog::startAppCount(), 3);
}

// The record's own counter adds to the total but sets the current count to
// the play just watched (the reminder's counter adds to both).
TEST_F(StatsTest, RecordWatchCounterStoresTheCurrentPlayAndAddsToTheTotal) {
  VmpMarkSQLog::watchDuartion(2 * 3600.0);
  VmpMarkSQLog::watchDuartion(3 * 3600.0);
  // After 2 h and then 3 h the current value is the last play, 3, and the total is 2 + 3 = 5.
  EXPECT_EQ(VmpMarkSQLog::curWatchDuartion(), 3);
  EXPECT_EQ(VmpMarkSQLog::totalWatchDuartion(), 5);
  // One more hour through the reminder is added to both: 3 + 1 = 4 and 5 + 1 = 6.
  VmpMarkParam::watchDuartion(3600.0);
  EXPECT_EQ(VmpMarkSQLog::curWatchDuartion(), 4);
  EXPECT_EQ(VmpMarkSQLog::totalWatchDuartion(), 6);
}

// --- play report managers --------------------------------------------------------

namespace {

// Positions are in seconds here and in milliseconds in the reports, so playPos 10 is expected as
// "10000". The clarity "hd" is expected as code "3".
VmpPlayStartInfo startInfo() {
  VmpPlayStartInfo info;
  info.playPos = 10;
  info.mediaId = "m1";
  info.episodeId = "e1";
  info.hashId = "AB12";
  info.clarity = "hd";
  info.channelID = "ch";
  return info;
}

} // namespace

// Plays one session on the test clock. Counted from creation, the player starts at 1 s, has its
// first buffer at 3 s, seeks at 8 s, recovers at 8.8 s, stalls from 18.8 to 19.05 s, pauses until
// 23.05 s, then stalls again until the stop at 26.05 s. Moving any clock step changes several of
// the expected values below.
TEST_F(StatsTest, ScriptedPlaySendsItsRecordsWithMeasuredTimes) {
  VmpPlayReportMgr mgr(startInfo());
  // Without this the manager sends just its play record, as the finishedDownload case in the next
  // test shows.
  mgr.validate = true;
  m_clock->advance_seconds(1);
  mgr.onPlayStart("AB12", "hd", "10.0.0.9");
  m_clock->advance_seconds(2);
  mgr.onPlayBufferOK(); // first buffer: 2 s after the start, 3 s after creation
  m_clock->advance_seconds(5);
  mgr.onPlayDrag(15, 40, 100);
  // 0.2 s after the seek a finished buffer must not complete it yet, while 0.8 s must. The limit
  // therefore lies between these two values.
  m_clock->advance_seconds(0.2);
  mgr.onPlayBuffering(100);
  mgr.onPlayBufferOK(); // too short: the seek stays pending
  m_clock->advance_seconds(0.6);
  mgr.onPlayBuffering(100);
  mgr.onPlayBufferOK(); // 0.8 s after the seek
  m_clock->advance_seconds(10);
  mgr.onPlayBuffering(120);
  m_clock->advance_seconds(0.25);
  mgr.onPlayBufferOK(); // a short stall
  mgr.pauseButtonClicked();
  m_clock->advance_seconds(4);
  mgr.playButtonClicked();
  mgr.playButtonClicked(); // a resume without a pause changes nothing
  mgr.onPlayBuffering(130);
  m_clock->advance_seconds(3);
  mgr.onPlayStop(130.5, VmpPlayReportMgrBase::kUserQuit); // a stall ended by the stop

  // The order is that of the events. The first "stuck" is the 0.25 s stall, the second the one
  // still open when onPlayStop() arrives.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/ecom_mobile/play", "/ecom_mobile/fbuffer", "/ecom_mobile/dbuffer",
                                                "/ecom_mobile/stuck", "/ecom_mobile/stuck", "/ecom_mobile/playtm"}));
  EXPECT_EQ(valueOf(last("/ecom_mobile/play"), "action"), "click");
  const auto fb = last("/ecom_mobile/fbuffer");
  EXPECT_EQ(valueOf(fb, "ok"), "0");
  // Counted from onPlayStart(), while "rtm" counts from the manager's creation one second earlier.
  EXPECT_EQ(valueOf(fb, "btm"), "2000");
  EXPECT_EQ(valueOf(fb, "rtm"), "3000");
  EXPECT_EQ(valueOf(fb, "bpos"), "10000");
  EXPECT_EQ(valueOf(fb, "cl"), "3");
  EXPECT_EQ(valueOf(fb, "svr"), "10.0.0.9");
  const auto db = last("/ecom_mobile/dbuffer");
  EXPECT_EQ(valueOf(db, "ok"), "0");
  // Counted from the seek, 0.2 + 0.6 s, across the buffering that was too short. A plain cut of
  // the clock difference could read 799 here.
  EXPECT_EQ(valueOf(db, "btm"), "800");
  // "dpos", "spos" and "bpos" are the arguments of onPlayDrag(15, 40, 100) in milliseconds: target
  // 40, start 15, buffered 100.
  EXPECT_EQ(valueOf(db, "dpos"), "40000");
  EXPECT_EQ(valueOf(db, "spos"), "15000");
  EXPECT_EQ(valueOf(db, "bpos"), "100000");
  const auto stall = last("/ecom_mobile/stuck");
  // A stall closed by the stop is reported as -1 with the 3 s it had lasted so far.
  EXPECT_EQ(valueOf(stall, "ok"), "-1");
  EXPECT_EQ(valueOf(stall, "stktm"), "3000");
  const auto watch = last("/ecom_mobile/playtm");
  // The two stalls add up to 0.25 + 3 s, hence "tu" 3250. The wait after the seek is not among
  // them.
  EXPECT_EQ(valueOf(watch, "pn"), "2");
  EXPECT_EQ(valueOf(watch, "tu"), "3250");
  // One pause of 4 s; the second playButtonClicked() must add neither a pause nor time.
  EXPECT_EQ(valueOf(watch, "sn"), "1");
  EXPECT_EQ(valueOf(watch, "st"), "4000");
  EXPECT_EQ(valueOf(watch, "pbre"), "1");
  EXPECT_EQ(valueOf(watch, "spos"), "10000");
  EXPECT_EQ(valueOf(watch, "epos"), "130500");
  // The whole time from creation to stop, with pause and stalls included: 1 + 2 + 5 + 0.2 + 0.6 +
  // 10 + 0.25 + 4 + 3 = 26.05 s.
  EXPECT_EQ(valueOf(watch, "vtm"), "26050");
  EXPECT_EQ(m_kernel->texts(), http());
}

TEST_F(StatsTest, SeeksStallsAndStopsEdgeCases) {
  {
    // validate is left off, so buffer, seek and stop must leave no record besides the play record.
    VmpPlayReportMgr finishedDownload(startInfo());
    finishedDownload.onPlayBufferOK();
    finishedDownload.onPlayDrag(1, 2, 3);
    finishedDownload.onPlayStop(5, 0);
    EXPECT_EQ(paths(), std::vector<std::string>{"/ecom_mobile/play"});
  }
  // paths() covers everything sent so far, so each case starts from an empty list.
  clearSent();
  {
    VmpPlayStartInfo info = startInfo();
    // Makes the play record's action "lian" instead of "click".
    info.lianBo = true;
    VmpPlayReportMgr mgr(info);
    mgr.validate = true;
    // The stop at 10.4 is 0.4 s past playPos 10. As no first buffer came, the stop itself must
    // send the first-buffer record, here with -100.
    mgr.onPlayStop(10.4, VmpPlayReportMgrBase::kProfileFailed); // before the first buffer
    EXPECT_EQ(valueOf(last("/ecom_mobile/play"), "action"), "lian");
    EXPECT_EQ(valueOf(last("/ecom_mobile/fbuffer"), "ok"), "-100");
    EXPECT_EQ(valueOf(last("/ecom_mobile/playtm"), "spos"), "10400"); // within 1 s: start = end
    EXPECT_EQ(valueOf(last("/ecom_mobile/playtm"), "pbre"), "1");
  }
  clearSent();
  {
    VmpPlayReportMgr mgr(startInfo());
    mgr.validate = true;
    mgr.onPlayBufferOK();
    mgr.onPlayDrag(1, 2, 3);
    m_clock->advance_seconds(1);
    mgr.onPlayDrag(3, 4, 5); // the first seek never buffered: failed
    m_clock->advance_seconds(2);
    mgr.onPlayStop(5, VmpPlayReportMgrBase::kPlayFailed);
    // The second seek is pending but not buffering: the stop reaches only the
    // current buffering object, so it is not reported.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/ecom_mobile/play", "/ecom_mobile/fbuffer", "/ecom_mobile/dbuffer",
                                                  "/ecom_mobile/playtm", "/ecom_mobile/playfailed"}));
    const auto seek = last("/ecom_mobile/dbuffer");
    EXPECT_EQ(valueOf(seek, "ok"), "-1");
    // The first seek lasted until the second replaced it, 1 s later; the 2 s that follow belong to
    // the second seek.
    EXPECT_EQ(valueOf(seek, "btm"), "1000");
    EXPECT_EQ(valueOf(last("/ecom_mobile/playtm"), "pbre"), "4");
    EXPECT_EQ(valueOf(last("/ecom_mobile/playfailed"), "err"), "-5");
    // The position is the one given to onPlayStop(), 5 s in milliseconds.
    EXPECT_EQ(valueOf(last("/ecom_mobile/playfailed"), "pos"), "5000");
  }
}

// The first part stops a live play before its first buffer: two of the reasons must add nothing to
// the play record, while a user's quit still sends the first-buffer record. The second part runs a
// play that buffers and then stalls.
TEST_F(StatsTest, LivePlayReportsBuffersAndSkipsReplacedAndClarityStops) {
  struct Case {
    int reason;
    std::vector<std::string> paths;
  } cases[] = {
      {VmpPlayReportMgrBase::kReplaced, {"/ecom_mobile/liveplay"}},
      {VmpPlayReportMgrBase::kClarityChanged, {"/ecom_mobile/liveplay"}},
      {VmpPlayReportMgrBase::kUserQuit, {"/ecom_mobile/liveplay", "/ecom_mobile/livefbuffer"}},
  };
  for (const auto& c : cases) {
    clearSent();
    VmpLivePlayReportMgr mgr("cctv1");
    mgr.onPlayStart("", "hd", "x");
    m_clock->advance_seconds(1);
    mgr.onPlayStop(0, c.reason);
    EXPECT_EQ(paths(), c.paths) << c.reason;
  }
  // Reads the report of the last row, the user's quit; a row added after it would change what is
  // checked here.
  EXPECT_EQ(valueOf(last("/ecom_mobile/livefbuffer"), "ok"), "-3");

  clearSent();
  VmpLivePlayReportMgr mgr("cctv1");
  m_clock->advance_seconds(0.5);
  mgr.onPlayStart("LIVEHASH", "hd", "x");
  m_clock->advance_seconds(1.5);
  mgr.onPlayBufferOK();
  mgr.onPlayBuffering(3);
  mgr.onPlayBufferOK(); // no time passed: no stall record
  mgr.onPlayBuffering(4);
  m_clock->advance_seconds(0.75);
  mgr.onPlayBufferOK();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/ecom_mobile/liveplay", "/ecom_mobile/livefbuffer",
                                                "/ecom_mobile/livestuck"}));
  EXPECT_EQ(valueOf(last("/ecom_mobile/liveplay"), "cid"), "cctv1");
  // 1.5 s from onPlayStart(); "rtm" adds the 0.5 s between creation and start and gives 2000.
  EXPECT_EQ(valueOf(last("/ecom_mobile/livefbuffer"), "btm"), "1500");
  EXPECT_EQ(valueOf(last("/ecom_mobile/livefbuffer"), "rtm"), "2000");
  EXPECT_EQ(valueOf(last("/ecom_mobile/livestuck"), "stuck_time"), "750");
  // The hash comes from onPlayStart(), while "cid" above is the constructor's argument.
  EXPECT_EQ(valueOf(last("/ecom_mobile/livestuck"), "ih"), "LIVEHASH");
}

// --- boot and exit -----------------------------------------------------------------

TEST_F(StatsTest, BootsAndExitsAreMeasuredFromTheirBegin) {
  VmpBootAndExitSQLogManager manager;
  // The message id is a number inside "customdata" and must reach the record as the text "4711".
  pf::Dictionary payload{{"customdata", pf::Value(pf::Dictionary{{"msgID", 4711}})}};
  manager.launchBootBegin(pf::Dictionary{{VmpBootAndExitSQLogManager::kRemoteNotificationKey, pf::Value(payload)}});
  m_clock->advance_seconds(1.25);
  manager.launchBootEnd();
  manager.launchBootEnd(); // nothing pending any more
  // One boot gives two records, the partner's start report coming second; the repeated
  // launchBootEnd() must add no further pair.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/ecom_mobile/bootstrap", "/api/start_report"}));
  const auto boot = last("/ecom_mobile/bootstrap");
  EXPECT_EQ(valueOf(boot, "btype"), "0");
  EXPECT_EQ(valueOf(boot, "messageid"), "4711");
  EXPECT_EQ(valueOf(boot, "btime"), "1250");
  EXPECT_EQ(valueOf(boot, "isui"), "yes");

  clearSent();
  m_clock->advance_seconds(60);
  manager.enterForgroudBootBegin();
  manager.enterForgroudBootEnd();
  EXPECT_TRUE(paths().empty()); // posted to the main queue
  // Runs the posted work; before this nothing of the foreground boot may have been sent.
  pump();
  EXPECT_EQ(valueOf(last("/ecom_mobile/bootstrap"), "btype"), "1");
  EXPECT_EQ(valueOf(last("/ecom_mobile/bootstrap"), "messageid"), "");
  m_clock->advance_seconds(30);
  manager.enterBackground(3);
  // Use is counted from the return to the foreground: 30 s, without the 60 s that passed before
  // it.
  EXPECT_EQ(valueOf(last("/ecom_mobile/exit"), "usetm"), "30000");
  EXPECT_EQ(valueOf(last("/ecom_mobile/exit"), "tn"), "3");

  clearSent();
  manager.reciveNotificationRemoteBootBegin(pf::Value(payload)); // while active: no end follows
  manager.reciveNotificationLocalBegin();                        // replaces the pending records
  manager.reciveNotificationLocalEnd();
  // Two begins but one end: a single boot pair goes out. Its empty message id shows that it
  // belongs to the local notification and that the remote one's 4711 was dropped.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/ecom_mobile/bootstrap", "/api/start_report"}));
  EXPECT_EQ(valueOf(last("/ecom_mobile/bootstrap"), "messageid"), "");
  EXPECT_EQ(valueOf(last("/ecom_mobile/bootstrap"), "btype"), "0");
}
