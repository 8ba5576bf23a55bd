/*
 * Tests the batch downloader's parts: items, the shared queue, the checkers, the log path, event
 * delivery and the HLS movie helpers. Checkers judge hand-built requests from answered(), so they
 * need no transfer; the one batch that tries to connect aims at a loopback port that refuses.
 * Event tests run an empty sync block on a serial queue as a barrier, so that blocks queued
 * earlier have run before the test goes on. Files are written below the system's temporary folder
 * and removed at the end of the test.
 */
#include "app/Utility/DLActor.h"

#include "app/Utility/DLActorDispatchQueue.h"
#include "app/Utility/DLActorValidCheckerM3U8.h"
#include "app/Utility/DLActorValidCheckerMatrial.h"
#include "app/Utility/DLActorValidCheckerTS.h"
#include "app/Utility/DLM3U8MovieActor.h"
#include "app/Utility/VmpDefaultReceiver.h"
#include "app/Utility/VmpDownloadAdFileVerifier.h"
#include "app/Utility/VmpFileDownloader.h"
#include "platform/AppHome.h"
#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A finished file download as a checker sees it.
std::shared_ptr<VmpFileDownloader> answered(const std::string& url, const std::string& path,
                                            const char* status, int64_t contentLength,
                                            int64_t bytesRead) {
  auto r = VmpFileDownloader::initWithStringUrl(url, path);
  // requestUrl prefers this entry to the request's own URL, so the suffix and checksum rules go by
  // it.
  r->userInfo()["USERINFO_URL"] = url;
  r->response().parseStatusLine(status);
  r->response().parseHeaderLine("Content-Length: " + std::to_string(contentLength));
  // The checker compares this receiver's count with the Content-Length above, so a cut-off body is
  // made by passing two different numbers, such as 300 and 299.
  r->setReceiver(std::make_shared<VmpDefaultReceiver>(bytesRead, std::nullopt));
  return r;
}

// Each of the three texts is left empty in turn, and one is enough for nullptr. The default
// time-out passes through as 100, while kNoTimeout, the largest uint64_t, must become 0; a plain
// cast to int64_t would give -1.
TEST(DLActorDataTest, FactoryRefusesMissingPathsAndMapsNoTimeout) {
  EXPECT_EQ(DLActorData::DLActorDataWithURL("http://h/a", "/t/a.tmp", ""), nullptr);
  EXPECT_EQ(DLActorData::DLActorDataWithURL("", "/t/a.tmp", "/t/a"), nullptr);
  EXPECT_EQ(DLActorData::DLActorDataWithURL("http://h/a", "", "/t/a"), nullptr);
  auto d = DLActorData::DLActorDataWithURL("http://h/a", "/t/a.tmp", "/t/a");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->timeoutSeconds(), 100u);
  EXPECT_EQ(d->requestTimeout(), 100);
  auto none = DLActorData::DLActorDataWithURL("http://h/a", "/t/a.tmp", "/t/a", {},
                                              DLActorData::kNoTimeout);
  EXPECT_EQ(none->requestTimeout(), 0);
}

TEST(DLActorDispatchQueueTest, SharedByCountingAndRenewedAfterTheLastUser) {
  auto a = DLActorDispatchQueue::createDispatchQueue();
  auto b = DLActorDispatchQueue::createDispatchQueue();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->label(), "com.velmorin.dlactor");
  // The queue belongs to the whole process and another actor may still hold it, so the counts
  // below are compared with this number and not with fixed values.
  const int64_t users = DLActorDispatchQueue::userCount();
  // Releasing a queue that is not the kept one must leave the count as it was.
  DLActorDispatchQueue::releaseDispatchQueue(platform::dispatch::create_serial_queue("other"));
  EXPECT_EQ(DLActorDispatchQueue::userCount(), users);
  DLActorDispatchQueue::releaseDispatchQueue(a);
  DLActorDispatchQueue::releaseDispatchQueue(b);
  EXPECT_EQ(DLActorDispatchQueue::userCount(), users - 2);
  auto c = DLActorDispatchQueue::createDispatchQueue();
  // The queue is forgotten only when these two were its last users. `a` still owns the old queue
  // here, so a new one cannot land at the same address and compare equal by chance.
  if (users - 2 == 0) {
    EXPECT_NE(c, a);
  }
  DLActorDispatchQueue::releaseDispatchQueue(c);
}

TEST(DLActorCheckerTest, FinishedDownloadRules) {
  struct Case {
    const char* status;
    int64_t length;
    int64_t read;
    bool valid;
  };
  // One missing byte (299 of 300) fails a good status, and a 404 fails although all its 9 bytes
  // arrived: both conditions must hold. A 206 is measured against the length of its own answer.
  const Case cases[] = {{"HTTP/1.1 200 OK", 300, 300, true},
                        {"HTTP/1.1 206 Partial Content", 200, 200, true},
                        {"HTTP/1.1 200 OK", 300, 299, false},
                        {"HTTP/1.1 404 Not Found", 9, 9, false}};
  DLActorValidChecker base;
  for (const auto& c : cases) {
    // The base rule never opens the file, so the path need not exist.
    auto r = answered("http://h/a.bin", "/nowhere/a.bin", c.status, c.length, c.read);
    EXPECT_EQ(base.checkFinishValid(*r), c.valid) << c.status << " " << c.read;
  }
  auto r = answered("http://h/a.bin", "/nowhere/a.bin", "HTTP/1.1 200 OK", 1, 1);
  EXPECT_TRUE(base.checkHeaderValid(*r, {}));
  EXPECT_FALSE(base.checkRedirected(*r));
}

// Each checker is given its own kind, then a request that breaks one rule only, so a failure
// points at the type or at the suffix.
TEST(DLActorCheckerTest, HlsCheckersWantExactTypesAndSuffixes) {
  DLActorValidCheckerTS ts;
  DLActorValidCheckerM3U8 m3u8;
  const VmpHttpResponse::Headers tsType{{"Content-Type", "video/MP2T"}};
  // Differs from the accepted type in letter case alone, which is enough to be refused.
  const VmpHttpResponse::Headers lowerTs{{"Content-Type", "video/mp2t"}};
  const VmpHttpResponse::Headers playlistType{{"Content-Type", "application/vnd.apple.mpegurl"}};
  auto seg = answered("http://h/d/s1.ts", "/x/s1.ts", "HTTP/1.1 200 OK", 5, 5);
  auto list = answered("http://h/d/index.m3u8", "/x/playlist.m3u8", "HTTP/1.1 200 OK", 5, 5);
  auto other = answered("http://h/d/s1.bin", "/x/s1.bin", "HTTP/1.1 200 OK", 5, 5);
  EXPECT_TRUE(ts.checkHeaderValid(*seg, tsType));
  EXPECT_FALSE(ts.checkHeaderValid(*seg, lowerTs));
  EXPECT_FALSE(ts.checkHeaderValid(*other, tsType));
  EXPECT_TRUE(ts.checkFinishValid(*seg));
  // Status and byte count are good here, so the suffix ".bin" alone makes the finish check fail.
  EXPECT_FALSE(ts.checkFinishValid(*other));
  EXPECT_TRUE(m3u8.checkHeaderValid(*list, playlistType));
  EXPECT_FALSE(m3u8.checkHeaderValid(*list, tsType));
  EXPECT_TRUE(m3u8.checkFinishValid(*list));
  EXPECT_FALSE(m3u8.checkFinishValid(*seg));
}

// The two checkers part ways on a file that has no checksum: the ad verifier accepts it, the
// material checker refuses and deletes it. On a listed file with the right sum they agree.
TEST(DLActorCheckerTest, ChecksumCheckersDeleteWhatDoesNotMatch) {
  const fs::path dir = fs::temp_directory_path() / "vm-dlactor-md5";
  fs::create_directories(dir);
  // The MD5 of the five bytes "hello". make() also reports 5 of 5 bytes, so the base rule passes
  // and the checksum decides.
  const std::string md5OfHello = "5d41402abc4b2a76b9719d911017c592";
  auto make = [&](const std::string& name) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a checker sums it.
    std::ofstream(dir / name) << "hello";
    return answered("http://h/" + name, (dir / name).string(), "HTTP/1.1 200 OK", 5, 5);
  };
  // A file that cannot be opened gives nullopt, which differs from the digest of an empty file.
  EXPECT_EQ(DLActorValidChecker::md5OfFile((dir / "none").string()), std::nullopt);

  VmpDownloadAdFileVerifier ad;
  // "bad.mp4" gets a checksum of the right form that its content does not have; "free.jpg" is left
  // out on purpose.
  ad.setMaterialMD5(
      {{"http://h/good.mp4", md5OfHello}, {"http://h/bad.mp4", std::string(32, '0')}});
  auto good = make("good.mp4");
  auto bad = make("bad.mp4");
  auto unlisted = make("free.jpg");
  EXPECT_TRUE(ad.checkFinishValid(*good));
  EXPECT_TRUE(fs::exists(dir / "good.mp4"));
  EXPECT_FALSE(ad.checkFinishValid(*bad));
  EXPECT_FALSE(fs::exists(dir / "bad.mp4"));
  EXPECT_TRUE(ad.checkFinishValid(*unlisted));

  DLActorValidCheckerMatrial material;
  material.setActorCheckMatrialMD5({{"http://h/good.mp4", md5OfHello}});
  // The ad verifier left good.mp4 in place, so the same request can be judged a second time.
  EXPECT_TRUE(material.checkFinishValid(*good));
  // Written anew, so this check does not depend on what the first checker did with the file.
  auto unlistedAgain = make("free.jpg");
  EXPECT_FALSE(material.checkFinishValid(*unlistedAgain))
      << "without a checksum the material is invalid";
  EXPECT_FALSE(fs::exists(dir / "free.jpg"));
  fs::remove_all(dir);
}

// The log path is named by the folder of the first waiting item, and only
// when that folder's name is 32 characters long (an MD5 text).
TEST(DLActorTest, LogFilePathNamedByA32CharacterFolder) {
  // Exactly 32 characters, the length the folder name needs to give a log path.
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  auto item = [](const std::string& folder) {
    return DLActorData::DLActorDataWithURL("http://h/a.ts", "/t/" + folder + "/a.ts.tmp",
                                           "/s/" + folder + "/a.ts");
  };
  // The second item's folder does not fit, which shows that the first item alone names the log.
  auto named =
      DLActor::initWithDLDatas({item(md5), item("other")}, std::make_shared<DLActorValidChecker>());
  EXPECT_EQ(named->log_filePath(),
            platform::foundation::AppHome::caches() + "/downloadlogs/" + md5 + ".log");
  // substr(1) leaves 31 characters. The second item's folder would fit, but it is not consulted,
  // so there is no path.
  auto shortName = DLActor::initWithDLDatas({item(md5.substr(1)), item(md5)},
                                            std::make_shared<DLActorValidChecker>());
  EXPECT_EQ(shortName->log_filePath(), std::nullopt);
  EXPECT_EQ(DLActor::initWithDLDatas({}, std::make_shared<DLActorValidChecker>())->log_filePath(),
            std::nullopt);
}

TEST(DLActorTest, EmptyBatchStaysIdleWithoutEvents) {
  class Counter : public DLActorDelegate {
  public:
    void downloadStarted(const DLActorEvent&) override { ++events; }
    void downloadFinished(const DLActorEvent&) override { ++events; }
    void downloadFailed(const DLActorEvent&) override { ++events; }
    // Atomic because the handlers run on the events queue while the test reads the count from its
    // own thread.
    std::atomic<int> events{0};
  };
  auto events = platform::dispatch::create_serial_queue("test.dl.events");
  auto delegate = std::make_shared<Counter>();
  auto actor = DLActor::initWithDLDatas({}, std::make_shared<DLActorValidChecker>());
  actor->setDelegateThread(events);
  actor->setDelegate(delegate);
  actor->start();
  EXPECT_TRUE(actor->lists().waiting.empty()); // runs after the start step
  // Events the start step has queued run before this empty block does, so the zero below cannot
  // just mean that the test looked too early.
  events->sync([] {});
  EXPECT_FALSE(actor->isRunning());
  EXPECT_EQ(delegate->events.load(), 0);
}

// The queue that set the delegate receives the events.
TEST(DLActorTest, EventsGoBackToTheQueueThatSetTheDelegate) {
  class Recorder : public DLActorDelegate {
  public:
    explicit Recorder(std::shared_ptr<platform::dispatch::Queue> expected)
        : m_expected(std::move(expected)) {}
    void downloadStarted(const DLActorEvent&) override {
      // The answer is taken inside the handler, the one place where the current queue is the one
      // delivering the event. A promise can be set only once, so a second start event would throw
      // here.
      m_started.set_value(m_expected->is_current());
    }
    std::future<bool> started() { return m_started.get_future(); }

  private:
    std::shared_ptr<platform::dispatch::Queue> m_expected;
    std::promise<bool> m_started;
  };
  const fs::path dir = fs::temp_directory_path() / "vm-dlactor-thread";
  fs::create_directories(dir);
  auto setter = platform::dispatch::create_serial_queue("test.dl.setter");
  auto delegate = std::make_shared<Recorder>(setter);
  // Taken before the batch starts; a promise hands out its future only once.
  auto started = delegate->started();
  // Port 1 on loopback refuses at once: the batch starts, then fails.
  auto item = DLActorData::DLActorDataWithURL(
      "http://127.0.0.1:1/a.bin", (dir / "a.bin.tmp").string(), (dir / "a.bin").string());
  auto actor = DLActor::initWithDLDatas({item}, std::make_shared<DLActorValidChecker>());
  // No delegate thread has been named, so the actor takes the queue this call runs on.
  setter->sync([&] { actor->setDelegate(delegate); });
  actor->start();
  // The limit turns a lost event into a failed test instead of a hang, and ASSERT leaves before
  // get() below could block.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "no event reached the setting queue";
  EXPECT_TRUE(started.get());
  // The test gives up its hold on the actor first and then drains the queue, so handlers already
  // queued are done before the folder is removed.
  actor.reset();
  setter->sync([] {});
  fs::remove_all(dir);
}

// Where events go by who sets the delegate first: a serial queue keeps it
// for good; a caller that runs no serial queue (a bare thread, a concurrent
// queue) would never hear of its batch or hear it out of order, so its
// events go to the main queue.
TEST(DLActorTest, TheDelegateThreadIsTheFirstSettersSerialQueue) {
  // The first setter decides for good, so each case needs a fresh actor.
  auto actor = [] { return DLActor::initWithDLDatas({}, std::make_shared<DLActorValidChecker>()); };
  auto delegate = std::make_shared<DLActorDelegate>();
  auto serial = platform::dispatch::create_serial_queue("test.dl.serial");
  auto other = platform::dispatch::create_serial_queue("test.dl.other");
  auto concurrent = platform::dispatch::create_concurrent_queue("test.dl.concurrent");

  auto fromSerial = actor();
  serial->sync([&] { fromSerial->setDelegate(delegate); });
  // A later setter on another serial queue must not move the events.
  other->sync([&] { fromSerial->setDelegate(delegate); });
  EXPECT_EQ(fromSerial->delegateThread(), serial);

  auto fromBareThread = actor();
  // join() makes sure the delegate has been set before the result is read.
  std::thread([&] { fromBareThread->setDelegate(delegate); }).join();
  EXPECT_EQ(fromBareThread->delegateThread(), platform::dispatch::main_queue());

  auto fromConcurrent = actor();
  concurrent->sync([&] { fromConcurrent->setDelegate(delegate); });
  EXPECT_EQ(fromConcurrent->delegateThread(), platform::dispatch::main_queue());

  auto named = actor();
  // A thread named beforehand wins over the serial queue that sets the delegate afterwards.
  named->setDelegateThread(other);
  serial->sync([&] { named->setDelegate(delegate); });
  EXPECT_EQ(named->delegateThread(), other);
}

TEST(DLM3U8MovieActorTest, UrlsFoldersAndPlaylistLines) {
  EXPECT_TRUE(DLM3U8MovieActor::isDownloadURLValid("http://h/dir/index.m3u8"));
  // Without a "/" there is no base URL to put in front of the segment names.
  EXPECT_FALSE(DLM3U8MovieActor::isDownloadURLValid("index.m3u8"));
  EXPECT_FALSE(DLM3U8MovieActor::isDownloadURLValid("http://h/dir/index.m3u"));
  EXPECT_FALSE(DLM3U8MovieActor::isDownloadURLValid(""));
  EXPECT_EQ(DLM3U8MovieActor::splitBaseURLFromDownloadURL("http://h/dir/index.m3u8"),
            "http://h/dir/");

  // Trailing blanks, "\r" and a leading tab are trimmed off, so seg02 and seg05 count.
  // "seg03.ts?x=1" does not end in ".ts", and "seg04.TS" fails because letter case matters.
  const std::string playlist = "#EXTM3U\n#EXTINF:1.0,\nseg01.ts\n#EXTINF:1.0,\nseg02.ts   \r\n"
                               "seg03.ts?x=1\n  seg04.TS\n\tseg05.ts\n";
  EXPECT_EQ(DLM3U8MovieActor::segmentNamesOf(playlist),
            (std::vector<std::string>{"seg01.ts", "seg02.ts", "seg05.ts"}));
  EXPECT_TRUE(DLM3U8MovieActor::segmentNamesOf("").empty());

  // "x..ts" has no separator and would stay inside the folder, yet it is refused: the rule rejects
  // ".." anywhere in a name.
  for (const char* bad : {"../evil.ts", "a/b.ts", "a\\b.ts", "/abs.ts", "x..ts", ""}) {
    EXPECT_FALSE(DLM3U8MovieActor::isSafeSegmentName(bad)) << bad;
  }
  EXPECT_TRUE(DLM3U8MovieActor::isSafeSegmentName("seg01.ts"));

  const fs::path folder = fs::temp_directory_path() / "vm-m3u8-folder" / "deep";
  // Clears what an aborted run may have left, so that the folder found below was really made by
  // this test.
  fs::remove_all(folder.parent_path());
  // The URL is tested before the folder is made, so this refused call leaves nothing on disk.
  EXPECT_EQ(DLM3U8MovieActor::initWithDownloadURL("http://h/x.mp4", folder.string()), nullptr);
  EXPECT_NE(DLM3U8MovieActor::initWithDownloadURL("http://h/x.m3u8", folder.string()), nullptr);
  EXPECT_TRUE(fs::is_directory(folder));
  fs::remove_all(folder.parent_path());
}

} // namespace
