// Transfers on top of the HTTP client against vmtestbed: the simple getters
// and the report sender, the FTP upload, the batch downloader with its
// checkers, and the HLS copy of an ffmpeg-made movie (checked with ffprobe).

#include "AppHttpHarness.h"

#include "app/Utility/DLActor.h"
#include "app/Utility/DLActorValidCheckerTS.h"
#include "app/Utility/DLM3U8MovieActor.h"
#include "app/Utility/VMLibCurlDownload.h"
#include "app/Utility/VMLibCurlHttpGet.h"
#include "app/Utility/VMLibCurlHttpGetNoReceive.h"
#include "app/Utility/VMPFtpImpl.h"
#include "app/Utility/VMReportPerformer.h"
#include "app/Utility/VmpDownloadAdFileVerifier.h"
#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace app_http_test {
namespace {

// Collects events delivered on a queue; waits (bounded) for a terminal one.
class Journal {
public:
  // Runs on the thread that delivers the event, while the test thread may be blocked in waitFor;
  // the notification makes that thread check the list again.
  void add(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_cv.notify_all();
  }
  // Matches a whole line anywhere in the journal, including one added before the call. A second
  // occurrence of the same event therefore cannot be awaited: the first one satisfies the wait at
  // once. Returns false when the limit passes.
  bool waitFor(const std::string& line, std::chrono::seconds limit = kGuard) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] {
      return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    });
  }
  // Returns a copy, so callers can inspect it while further events arrive.
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Counts by prefix: "one-finished" counts every item, "one-failed bad.mp4" a single one. With
  // position 0, rfind tests only the start of the line.
  size_t count(const std::string& prefix) {
    std::lock_guard lock(m_mutex);
    return std::count_if(m_lines.begin(), m_lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

private:
  // Guards m_lines, which the delivering thread writes and the test thread reads.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
};

// What a failed wait shows: the events so far and every request the stand-in saw.
std::string whatHappened(Journal& journal, Harness& h) {
  return "events: " + ::testing::PrintToString(journal.lines()) + "\nrequests:\n" +
         h.testbed().read_received("http") + "faults:\n" + h.testbed().read_received("faults");
}

class BatchRecorder : public DLActorDelegate {
public:
  // Keeps only a reference, so the journal must outlive the recorder and whatever still delivers
  // events to it.
  explicit BatchRecorder(Journal& journal) : m_journal(journal) {}
  void downloadStarted(const DLActorEvent&) override { m_journal.add("started"); }
  void downloadFinished(const DLActorEvent&) override { m_journal.add("finished"); }
  void downloadFailed(const DLActorEvent&) override { m_journal.add("failed"); }
  void downloadCancelled(const DLActorEvent&) override { m_journal.add("cancelled"); }
  void downloadOneDataFinished(const DLActorEvent& e) override {
    m_journal.add("one-finished " + fs::path(e.data->savePath()).filename().string());
    // Sampled only when an item finishes, so this is the highest count seen at those moments, not
    // a continuous peak. The field has no lock of its own: the test reads it after
    // waitFor("finished"), and the journal's mutex orders the earlier writes before that read.
    const size_t underWay = e.actor->lists().underWay.size();
    if (underWay > maxUnderWay) maxUnderWay = underWay;
  }
  void downloadSpeedChanged(const DLActorEvent& e) override {
    // A missing speed is written as the largest 64-bit value, so it cannot be mistaken for a real
    // "speed 0".
    m_journal.add("speed " + std::to_string(e.speed.value_or(~uint64_t{0})));
  }
  void downloadOneDataFailed(const DLActorEvent& e) override {
    m_journal.add("one-failed " + fs::path(e.data->savePath()).filename().string());
  }
  size_t maxUnderWay = 0;

private:
  Journal& m_journal;
};

// The item goes to batch/<name> in the documents folder, with its partial data beside it in
// <name>.tmp. The folder is created here, so tests can place partial files in it before the actor
// starts.
std::shared_ptr<DLActorData> item(Harness& h, const std::string& path, const std::string& name) {
  const auto save = h.documents() / "batch" / name;
  fs::create_directories(save.parent_path());
  return DLActorData::DLActorDataWithURL(h.testbed().url(path), save.string() + ".tmp",
                                         save.string());
}

TEST(AppTransfers, SimpleGettersAnswerWhetherTheStatusWas200) {
  Harness h([](const fs::path& root) { writeFile(root / "hello.txt", "hello, velmorin\n"); });
  VMLibCurlHttpGet get(h.testbed().url("/hello.txt"));
  ::testing::internal::CaptureStdout();
  // The result is kept and checked only after the capture has ended; a failure message printed
  // earlier would land in the captured output.
  const bool ok = get.perform();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello, velmorin\n")
      << "used alone, the body goes to libcurl's default output";
  EXPECT_TRUE(ok);
  get.resetURL(h.testbed().url("/missing.txt"));
  EXPECT_FALSE(get.perform());
  // Fails inside libcurl without any answer, unlike the 404 above, yet perform reports both simply
  // as false.
  get.resetURL("not a url");
  EXPECT_FALSE(get.perform());

  VMLibCurlDownload download(h.testbed().url("/hello.txt"));
  EXPECT_TRUE(download.perform());
  EXPECT_EQ(download.receivedData(), "hello, velmorin\n");
  download.resetURL(h.testbed().url("/missing.txt"));
  // Changing the URL already drops the previous body; no transfer has run for the new one.
  EXPECT_TRUE(download.receivedData().empty());

  VMLibCurlHttpGetNoReceive noBody(h.testbed().url("/hello.txt"));
  EXPECT_TRUE(noBody.perform()) << "the refused body does not make a 200 fail";

  // Only a 200 counts: a redirect is not followed, though its target would
  // answer 200, and an empty answer does not count either.
  get.resetURL(h.testbed().url("/__http/redirect?code=302&to=%2Fhello.txt&header=Location"));
  EXPECT_FALSE(get.perform());
  long status = 0;
  // perform returns false for a failed connection too, so the status is read from the handle to
  // show that the 302 did arrive.
  curl_easy_getinfo(get.curl(), CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 302);
  // (Last on this handle: the stand-in's 204 carries a body, which spoils the
  // kept connection for a following request.)
  h.testbed().set_fault({"/empty.txt", VM::FaultKind::kStatus, 204, "http", 0});
  get.resetURL(h.testbed().url("/empty.txt"));
  // A 204 is a success in HTTP terms, but the getter tests for 200 exactly.
  EXPECT_FALSE(get.perform());
  curl_easy_getinfo(get.curl(), CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 204);
}

// Three reports appended while the sender rests go, in order, when its
// 2 s rest ends (not before); a failed one is dropped.
TEST(AppTransfers, ReportsAreSentInOrderAndFailuresDropped) {
  Harness h;
  auto clock = std::make_shared<platform::ManualClock>();
  // Must be in place before the performer starts, so that the sender's rest is measured on the
  // manual clock and ends only when the test advances it.
  platform::ScopedClock installed(clock);
  h.testbed().set_fault({"/PC/bad", VM::FaultKind::kStatus, 500, "stats_http", 0});
  VMReportPerformer performer;
  // Starting from an empty list makes the later size of 3 count only this test's reports.
  performer.setSendedList({});
  performer.start();
  // Time may move only once the sender is waiting on the clock; if it moved earlier, 1.9 s and 0.1
  // s would not add up to the 2 s rest.
  ASSERT_TRUE(waitFor([&] { return clock->pending() == 1; })) << "the sender never rested";
  for (const char* path : {"/PC/a?n=1", "/PC/bad?n=2", "/PC/b?n=3"}) {
    performer.appendReportURL(h.testbed().url(path, "stats_http"));
  }
  // At 1.9 s nothing may have been sent, although three reports are queued; the remaining 0.1 s
  // completes the rest.
  clock->advance_seconds(1.9);
  EXPECT_TRUE(performer.sendedList().value().empty()) << "an append cut the rest short";
  clock->advance_seconds(0.1);
  performer.waitSendFinish();
  const auto sent = performer.sendedList().value();
  // The list holds every report that was tried, the one answered 500 included, in the order of
  // appending.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[1].find("/PC/bad"), std::string::npos);
  // The stats log shows just the two accepted reports. The numbers n=1 and n=3 prove that the
  // failed one was neither repeated nor allowed to block the one behind it.
  const auto lines = h.testbed().wait_received("stats", "GET /PC/", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("n=1"), std::string::npos);
  EXPECT_NE(lines[1].find("n=3"), std::string::npos);
}

TEST(AppTransfers, FtpUploadLandsAfterTheServerConfirmsIt) {
  Harness h;
  // Writes each event as "event number:send state", so a single journal line can be awaited for
  // both values.
  class Events : public VMPFtpStreamDelegate {
  public:
    explicit Events(Journal& j) : journal(j) {}
    void streamHandleEvent(VMPFtpImpl& ftp, VMPFtpStreamEvent event) override {
      journal.add(std::to_string(static_cast<int>(event)) + ":" +
                  std::to_string(ftp.ftpSendState()));
    }
    Journal& journal;
  };
  Journal journal;
  auto events = std::make_shared<Events>(journal);
  const auto local = h.dir() / "debug report.txt";
  const std::string content = randomBytes(70'000, 3);
  writeFile(local, content);
  const std::string folder =
      "ftp://127.0.0.1:" + std::to_string(h.testbed().ftp_port()) + "/clog_ios";
  auto ftp = VMPFtpImpl::initWithFilePathName(local.string(), folder, "42_debug report.txt",
                                              "velmorin_ios", "abcdefghijkl");
  ftp->setStreamDelegate(events);
  ASSERT_TRUE(ftp->uploadStart(h.callbacks()));
  // A true result from uploadStart only means that the upload has begun. The stored file may be
  // read once this line has arrived, because only then is the upload complete.
  ASSERT_TRUE(journal.waitFor("16:1")) << ::testing::PrintToString(journal.lines());
  EXPECT_EQ(slurp(h.testbed().ftp_root() / "clog_ios" / "42_debug report.txt"), content);
  EXPECT_FALSE(h.testbed().wait_received("ftp", "stored").empty());

  // A local file that does not exist is noticed inside uploadStart: it returns false and the state
  // is already kFailed, so there is no event to wait for.
  auto missing = VMPFtpImpl::initWithFilePathName((h.dir() / "nope").string(), folder, "x",
                                                  "velmorin_ios", "p");
  EXPECT_FALSE(missing->uploadStart(h.callbacks()));
  EXPECT_EQ(missing->ftpSendState(), VMPFtpImpl::kFailed);
}

TEST(AppTransfers, FtpUploadOfAnEmptyFileLands) {
  Harness h;
  const auto empty = h.dir() / "empty.bin";
  // With no bytes to send, the upload must still open, finish and confirm the transfer, ending in
  // the same final line as a full one.
  writeFile(empty, "");
  Journal journal;
  class Events : public VMPFtpStreamDelegate {
  public:
    explicit Events(Journal& j) : journal(j) {}
    void streamHandleEvent(VMPFtpImpl& f, VMPFtpStreamEvent e) override {
      journal.add(std::to_string(static_cast<int>(e)) + ":" + std::to_string(f.ftpSendState()));
    }
    Journal& journal;
  };
  auto events = std::make_shared<Events>(journal);
  const std::string folder =
      "ftp://127.0.0.1:" + std::to_string(h.testbed().ftp_port()) + "/clog_ios";
  auto upload =
      VMPFtpImpl::initWithFilePathName(empty.string(), folder, "empty.bin", "velmorin_ios", "p");
  upload->setStreamDelegate(events);
  ASSERT_TRUE(upload->uploadStart(h.callbacks()));
  ASSERT_TRUE(journal.waitFor("16:1"));
  // Events are delivered on the callback queue and the delegate reads the
  // state when it runs, so only the order of events is fixed, not the state
  // seen with the first one.
  EXPECT_EQ(journal.lines().front().substr(0, 2), "1:");
  // file_size throws if the file is absent, so this proves that an empty file was created, not
  // merely that nothing arrived.
  EXPECT_EQ(fs::file_size(h.testbed().ftp_root() / "clog_ios" / "empty.bin"), 0u);
}

TEST(AppTransfers, BatchKeepsThreeUnderWayAndChecksMaterials) {
  Harness h([](const fs::path& root) {
    // The sizes run from 20,000 to 20,019 bytes, so an item saved under another item's name would
    // fail the comparison below.
    for (int i = 0; i < 20; ++i)
      writeFile(root / "ads" / ("m" + std::to_string(i) + ".jpg"), randomBytes(20'000 + i, i));
    writeFile(root / "ads" / "good.mp4", "hello");
    writeFile(root / "ads" / "bad.mp4", "tampered");
  });
  Journal journal;
  auto recorder = std::make_shared<BatchRecorder>(journal);
  std::vector<std::shared_ptr<DLActorData>> items;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "m" + std::to_string(i) + ".jpg";
    items.push_back(item(h, "/ads/" + name, name));
  }
  items.push_back(item(h, "/ads/good.mp4", "good.mp4"));
  items.push_back(item(h, "/ads/bad.mp4", "bad.mp4"));
  auto verifier = std::make_shared<VmpDownloadAdFileVerifier>();
  // Both entries expect the MD5 of the text "hello". The file good.mp4 holds exactly that and
  // passes; bad.mp4 holds "tampered" and is refused after its download. The pictures have no entry
  // and are accepted without one.
  verifier->setMaterialMD5({{h.testbed().url("/ads/good.mp4"), "5d41402abc4b2a76b9719d911017c592"},
                            {h.testbed().url("/ads/bad.mp4"), "5d41402abc4b2a76b9719d911017c592"}});
  auto actor = DLActor::initWithDLDatas(items, verifier);
  // Lets the batch run past the refused file, so it ends with "finished" although one item failed.
  actor->setContinueDLIfOneFailed(true);
  actor->setIsPriorDLFailedData(false);
  actor->setDelegateThread(h.callbacks());
  actor->setDelegate(recorder);
  actor->start();
  ASSERT_TRUE(journal.waitFor("finished")) << whatHappened(journal, h);
  EXPECT_EQ(journal.lines().front(), "started");
  // Twenty pictures and good.mp4; bad.mp4 is downloaded too but counts as failed.
  EXPECT_EQ(journal.count("one-finished"), 21u);
  EXPECT_EQ(journal.count("one-failed bad.mp4"), 1u);
  // No maximum is set in this test, so the limit of three is the actor's default.
  EXPECT_LE(recorder->maxUnderWay, 3u);
  for (int i = 0; i < 20; ++i) {
    const std::string name = "m" + std::to_string(i) + ".jpg";
    EXPECT_EQ(slurp(h.documents() / "batch" / name), slurp(h.fixtures() / "ads" / name)) << name;
    // The temporary file must be gone once the item is in place under its final name.
    EXPECT_FALSE(fs::exists(h.documents() / "batch" / (name + ".tmp")));
  }
  EXPECT_TRUE(fs::exists(h.documents() / "batch" / "good.mp4"));
  EXPECT_FALSE(fs::exists(h.documents() / "batch" / "bad.mp4"))
      << "a material whose MD5 differs is deleted";
  EXPECT_EQ(actor->lists().failed.size(), 1u);
}

TEST(AppTransfers, FirstFailureStopsTheBatchAndTheNextStartResumes) {
  Harness h([](const fs::path& root) {
    writeFile(root / "seg" / "a.ts", randomBytes(1000, 1));
    writeFile(root / "seg" / "b.ts", randomBytes(1000, 2));
    writeFile(root / "seg" / "c.bin",
              randomBytes(1000, 3)); // not a segment: refused at the headers
  });
  Journal journal;
  auto recorder = std::make_shared<BatchRecorder>(journal);
  auto actor = DLActor::initWithDLDatas(
      {item(h, "/seg/c.bin", "c.bin"), item(h, "/seg/a.ts", "a.ts"), item(h, "/seg/b.ts", "b.ts")},
      std::make_shared<DLActorValidCheckerTS>());
  // One at a time and with c.bin first in the list, the failure comes before either segment has
  // begun; with more slots their state at the stop would depend on timing.
  actor->setMaxConcurrentCount(1);
  actor->setDelegateThread(h.callbacks());
  actor->setDelegate(recorder);
  actor->start();
  ASSERT_TRUE(journal.waitFor("failed"));
  EXPECT_FALSE(actor->isRunning());
  const auto lists = actor->lists();
  // After the stop the actor keeps its lists: the refused item under failed, the untouched ones
  // under waiting in their original order. The next start works from these.
  EXPECT_EQ(lists.failed, std::vector<std::string>{h.testbed().url("/seg/c.bin")});
  EXPECT_EQ(lists.waiting,
            (std::vector<std::string>{h.testbed().url("/seg/a.ts"), h.testbed().url("/seg/b.ts")}));
  // An empty block run synchronously on the callback queue returns after the callbacks queued
  // ahead of it, so the checks for absent files and events below do not run too early.
  h.callbacks()->sync([] {});
  EXPECT_FALSE(fs::exists(h.documents() / "batch" / "c.bin"));
  EXPECT_FALSE(fs::exists(h.documents() / "batch" / "c.bin.tmp"));
  EXPECT_EQ(journal.count("one-finished"), 0u);

  // Going on past failures, with the failed item last: the others land.
  actor->setIsPriorDLFailedData(false);
  actor->setContinueDLIfOneFailed(true);
  actor->start();
  // The first run ended with "failed", so no earlier "finished" line can satisfy this wait.
  ASSERT_TRUE(journal.waitFor("finished"));
  EXPECT_EQ(journal.count("one-finished"), 2u);
  // The journal covers both runs, so a count of one means that the failure which stopped the first
  // run was reported only as "failed", without a line for the item.
  EXPECT_EQ(journal.count("one-failed c.bin"), 1u);
  EXPECT_EQ(slurp(h.documents() / "batch" / "a.ts"), slurp(h.fixtures() / "seg" / "a.ts"));
  EXPECT_EQ(slurp(h.documents() / "batch" / "b.ts"), slurp(h.fixtures() / "seg" / "b.ts"));
}

// An error page for a material is a finished download the checker refuses:
// its partial file goes, so a later start begins from nothing; a refused
// connection keeps the partial file to resume from.
TEST(AppTransfers, AnErrorPageDeletesTheItemsFilesAConnectionFailureKeepsThem) {
  Harness h([](const fs::path& root) { writeFile(root / "ads" / "ok.jpg", randomBytes(1000, 4)); });
  Journal journal;
  auto recorder = std::make_shared<BatchRecorder>(journal);
  auto missing = item(h, "/ads/missing.jpg", "missing.jpg");
  // Port 1 on the loopback address is expected to have no listener, so the connection is refused
  // at once. This item is built without item(), and relies on the call above having created the
  // batch folder.
  auto unreachable = DLActorData::DLActorDataWithURL(
      "http://127.0.0.1:1/ads/x.jpg", (h.documents() / "batch" / "x.jpg.tmp").string(),
      (h.documents() / "batch" / "x.jpg").string());
  // Both items start with the same partial content, so any difference afterwards comes from the
  // kind of failure alone.
  for (const auto& d : {missing, unreachable})
    writeFile(d->tempPath(), "partial");
  auto actor = DLActor::initWithDLDatas({missing, unreachable, item(h, "/ads/ok.jpg", "ok.jpg")},
                                        std::make_shared<DLActorValidChecker>());
  actor->setContinueDLIfOneFailed(true);
  actor->setDelegateThread(h.callbacks());
  actor->setDelegate(recorder);
  actor->start();
  ASSERT_TRUE(journal.waitFor("finished")) << whatHappened(journal, h);
  EXPECT_EQ(journal.count("one-failed"), 2u);
  EXPECT_EQ(journal.count("one-finished ok.jpg"), 1u);
  // Two queues have to settle before the files are checked: the callbacks here, then the shared
  // queue through the call to lists() below.
  h.callbacks()->sync([] {});
  actor->lists(); // the deletions ran on the shared queue before this
  EXPECT_FALSE(fs::exists(missing->tempPath())) << "the error page's item starts over";
  EXPECT_FALSE(fs::exists(missing->savePath()));
  EXPECT_EQ(slurp(unreachable->tempPath()), "partial") << "kept for resuming";
}

TEST(AppTransfers, SpeedIsFirstReportedAtTheThirdTickOfThePlatformClock) {
  Harness h;
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock installed(clock);
  // The server takes the request but never answers, so the download stays under way with no bytes
  // received and each reported speed is 0.
  h.testbed().set_fault({"/stall/", VM::FaultKind::kSilence, 0, "http", 0});
  Journal journal;
  auto recorder = std::make_shared<BatchRecorder>(journal);
  auto actor = DLActor::initWithDLDatas({item(h, "/stall/a.ts", "stall.ts")},
                                        std::make_shared<DLActorValidChecker>());
  actor->setDelegateThread(h.callbacks());
  actor->setDelegate(recorder);
  actor->start();
  // The clock must not move before the request has reached the server, so that the ticks fall
  // within a running download.
  ASSERT_TRUE(h.waitFaulted("GET /stall/a.ts"));
  clock->run_due(); // the first tick comes at once
  clock->advance_seconds(1.0);
  // Lets callbacks already queued reach the journal; otherwise a speed reported too early could be
  // missed by the zero count.
  h.callbacks()->sync([] {});
  EXPECT_EQ(journal.count("speed"), 0u);
  // Ticks so far: one at 0 s, one at 1 s and now the third at 2 s, which brings the first report.
  clock->advance_seconds(1.0);
  ASSERT_TRUE(journal.waitFor("speed 0"));
  clock->advance_seconds(5.0);
  h.callbacks()->sync([] {});
  // One report at the third tick and one for each of the five further seconds make six.
  EXPECT_EQ(journal.count("speed"), 6u);
  // The stalled download would not end by itself, so the test stops it and waits for the actor to
  // confirm.
  actor->cancel();
  ASSERT_TRUE(journal.waitFor("cancelled"));
}

// --- HLS ----------------------------------------------------------------------------

class HlsRecorder : public DLM3U8MovieActorDelegate {
public:
  explicit HlsRecorder(Journal& journal) : m_journal(journal) {}
  void downloadStart(DLM3U8MovieActor&) override { m_journal.add("start"); }
  void m3u8FileDownled(DLM3U8MovieActor&, const std::shared_ptr<DLActorData>&) override {
    m_journal.add("playlist");
  }
  void tsFileDownled(DLM3U8MovieActor&, const std::shared_ptr<DLActorData>& d) override {
    m_journal.add("segment " + fs::path(d->savePath()).filename().string());
  }
  // Speed events stay out of the journal: they depend on timing, and the copy test checks its last
  // two lines exactly.
  void downloadSpeedChanged(DLM3U8MovieActor&, uint64_t) override {}
  void downloadComplated(DLM3U8MovieActor&) override { m_journal.add("complete"); }
  void downloadFailed(DLM3U8MovieActor&) override { m_journal.add("failed"); }
  void downloadCancelled(DLM3U8MovieActor&) override { m_journal.add("cancelled"); }

private:
  Journal& m_journal;
};

void makeHls(const fs::path& folder) {
  fs::create_directories(folder);
  // Four seconds at 10 frames per second, with a key frame at least every 10 frames, allow a cut
  // at each second, so about four segments result. A list size of 0 keeps all of them in the
  // playlist, where ffmpeg would otherwise list only the latest few.
  const auto r =
      VM::run_command({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=duration=4:size=160x120:rate=10", "-c:v", "libx264", "-g", "10",
                       "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                       (folder / "seg%d.ts").string(), (folder / "index.m3u8").string()});
  // Throwing stops the test during setup, so a missing or failing ffmpeg is not mistaken for a
  // fault in the copy.
  if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed");
}

std::shared_ptr<DLM3U8MovieActor> startCopy(Harness& h, const std::string& path,
                                            const fs::path& folder,
                                            const std::shared_ptr<HlsRecorder>& recorder) {
  auto actor =
      DLM3U8MovieActor::initWithDownloadURL(h.testbed().url(path), folder.string(), h.callbacks());
  // A null result goes back to the caller, which can assert on it before waiting for events that
  // would not come.
  if (!actor) return nullptr;
  actor->setDelegate(recorder);
  // The start runs on the callback queue, not on the test's thread. The lambda holds its own
  // reference, so the actor lives at least until the block has run.
  h.callbacks()->async([actor] { actor->startDL(); });
  return actor;
}

TEST(AppTransfers, HlsCopyIsCompleteAndPlayable) {
  Harness h([](const fs::path& root) { makeHls(root / "movies" / "m1"); });
  Journal journal;
  auto recorder = std::make_shared<HlsRecorder>(journal);
  const auto copy = h.documents() / "hls" / "m1";
  auto actor = startCopy(h, "/movies/m1/index.m3u8", copy, recorder);
  ASSERT_NE(actor, nullptr);
  ASSERT_TRUE(journal.waitFor("complete")) << whatHappened(journal, h);

  const auto source = h.fixtures() / "movies" / "m1";
  // The playlist is stored unchanged under a fixed name, and the segments keep the names it lists,
  // so its relative entries resolve within the copy.
  EXPECT_EQ(slurp(copy / "playlist.m3u8"), slurp(source / "index.m3u8"));
  const auto names = DLM3U8MovieActor::segmentNamesOf(slurp(source / "index.m3u8"));
  // Guards the loop below, which would pass without checking anything if no names were found.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(journal.count("segment "), names.size());
  for (const auto& name : names)
    EXPECT_EQ(slurp(copy / name), slurp(source / name)) << name;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(copy)) {
    (void)entry;
    ++files;
  }
  // The segments plus the playlist; a leftover temporary file would raise the count.
  EXPECT_EQ(files, names.size() + 1) << "no temporary files are left";

  const auto probe =
      VM::run_command({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                       "default=noprint_wrappers=1:nokey=1", (copy / "playlist.m3u8").string()});
  EXPECT_EQ(probe.exit_code, 0);
  // The source lasts 4 s; the tolerance leaves room for container rounding, yet the loss of a
  // whole one-second segment would fall outside it.
  EXPECT_NEAR(std::stod(probe.out), 4.0, 0.5);

  // Everything on disk: a new start completes at once, without a request.
  const auto before = h.testbed().read_received("http");
  h.callbacks()->async([actor] { actor->startDL(); });
  // The async start and this sync share a queue, so the start has run when the call returns.
  // Waiting for "complete" would prove nothing, as the first run already left that line.
  h.callbacks()->sync([] {});
  const auto lines = journal.lines();
  EXPECT_EQ(lines.back(), "complete");
  // "start" directly before "complete" shows that no playlist or segment was fetched in between.
  EXPECT_EQ(lines[lines.size() - 2], "start");
  EXPECT_EQ(h.testbed().read_received("http"), before);
}

TEST(AppTransfers, HlsPlaylistsThatLeaveTheFolderOrListNothing) {
  Harness h([](const fs::path& root) {
    writeFile(root / "evil" / "index.m3u8",
              "#EXTM3U\n#EXTINF:1.0,\nok.ts\n#EXTINF:1.0,\n../evil.ts\n#EXT-X-ENDLIST\n");
    writeFile(root / "evil" / "ok.ts", "segment");
    // The file outside the folder does exist on the server, so its absence from the copy comes
    // from the refusal and not from a 404.
    writeFile(root / "evil.ts", "outside");
    writeFile(root / "empty" / "index.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n");
  });
  Journal journal;
  auto recorder = std::make_shared<HlsRecorder>(journal);
  const auto copy = h.documents() / "hls" / "evil";
  auto evil = startCopy(h, "/evil/index.m3u8", copy, recorder);
  ASSERT_TRUE(journal.waitFor("failed")) << whatHappened(journal, h);
  EXPECT_TRUE(fs::exists(copy / "playlist.m3u8"));
  // This is where "../evil.ts" would land when resolved against the copy's folder.
  EXPECT_FALSE(fs::exists(copy.parent_path() / "evil.ts"));
  EXPECT_FALSE(fs::exists(copy / "ok.ts")) << "nothing is fetched from a playlist that is refused";
  // The harmless ok.ts is listed first, so a log without any ".ts" shows that the whole list is
  // checked before the first segment is requested. The playlist's own name ends in .m3u8 and
  // cannot match.
  EXPECT_EQ(h.testbed().read_received("http").find(".ts"), std::string::npos);

  // A second journal keeps the two actors' events apart, so "complete" can only come from the
  // empty playlist.
  Journal emptyJournal;
  auto emptyRecorder = std::make_shared<HlsRecorder>(emptyJournal);
  auto empty = startCopy(h, "/empty/index.m3u8", h.documents() / "hls" / "empty", emptyRecorder);
  // With no segments to fetch, the copy is complete as soon as the playlist is there; listing
  // nothing is not a failure.
  EXPECT_TRUE(emptyJournal.waitFor("complete")) << whatHappened(emptyJournal, h);
}

TEST(AppTransfers, HlsPlaylistWithTheWrongTypeFailsAndLeavesNoFile) {
  Harness h([](const fs::path& root) { writeFile(root / "bad" / "index.m3u8.txt", "#EXTM3U\n"); });
  // Every request under /bad/ is answered as not found, so the playlist itself cannot be fetched
  // and the actor fails before any segment is known.
  h.testbed().set_fault({"/bad/", VM::FaultKind::kNotFound, 0, "http", 0});
  Journal journal;
  auto recorder = std::make_shared<HlsRecorder>(journal);
  const auto copy = h.documents() / "hls" / "bad";
  auto actor = startCopy(h, "/bad/index.m3u8", copy, recorder);
  ASSERT_TRUE(journal.waitFor("failed")) << whatHappened(journal, h);
  // Lets blocks already on the callback queue finish before the checks that neither the playlist
  // nor its temporary file is left.
  h.callbacks()->sync([] {});
  EXPECT_FALSE(fs::exists(copy / "playlist.m3u8"));
  EXPECT_FALSE(fs::exists(copy / "playlist.m3u8.tmp"));
}

} // namespace
} // namespace app_http_test
