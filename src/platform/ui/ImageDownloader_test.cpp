/*
 * Drives the shared image loader with a fake fetcher that parks each completion until the test
 * answers it, so the moment and content of an answer are under the test's control. Recorders note
 * what observers hear, and a counter per address shows whether a request reached the fetcher or
 * was served by a cache. Answers go through the real main run loop, which the fixture binds to the
 * test's thread and runs until idle. The cases cover sharing, cancelling, failures, both caches
 * and their limits.
 */
#include "platform/ui/ImageDownloader.h"

#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace platform::ui {
namespace image_downloader_test {

// Writes each callback as one line of text, such as "load u 3" for a picture 3 wide, so a single
// comparison checks kind, address, number and order of the calls.
struct Recorder : ImageDownloadObserver {
  std::vector<std::string> events;
  void imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const Image>& image) override {
    events.push_back("load " + url + " " + std::to_string(image->width()));
  }
  void imageDownloaderDidFail(const std::string& url, const std::string& error) override {
    events.push_back("fail " + url + " " + error);
  }
};

// The loader is a singleton, so state would leak from one case to the next; it is reset both
// before and after each case. The final reset also drops the fetcher, which captures this fixture.
class ImageDownloaderTest : public ::testing::Test {
protected:
  ImageDownloaderTest() {
    runloop::RunLoop::main().bind_to_current_thread();
    m_loader.reset();
    m_loader.setFetcher([this](const std::string& url, ImageDownloader::FetchDone done) {
      ++m_fetches[url];
      m_pending[url] = std::move(done);
    });
  }
  ~ImageDownloaderTest() override {
    m_loader.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // Finishes the parked fetch of `url`; at() throws if none is parked. The text "refused" goes
  // along even with bytes, but observers see it only when `bytes` is nullopt.
  void answer(const std::string& url, std::optional<std::string> bytes) {
    auto done = std::move(m_pending.at(url));
    // Taken out before the call, so a fetch started from an observer's callback can park its own
    // completion under the same address.
    m_pending.erase(url);
    done(std::move(bytes), "refused");
    runloop::RunLoop::main().run_until_idle();
  }

  ImageDownloader& m_loader = ImageDownloader::shared();
  std::map<std::string, int> m_fetches;
  std::map<std::string, ImageDownloader::FetchDone> m_pending;
  // One folder per process: ctest runs the cases of this file side by side.
  std::string m_dir =
      (std::filesystem::temp_directory_path() / ("vm-image-cache-test." + std::to_string(::getpid()))).string();
};

TEST_F(ImageDownloaderTest, OneFetchPerAddressAndEveryLiveObserverHears) {
  auto a = std::make_shared<Recorder>();
  auto b = std::make_shared<Recorder>();
  auto gone = std::make_shared<Recorder>();
  auto removed = std::make_shared<Recorder>();
  // The braced list holds copies of the pointers only until the loop ends, so gone.reset() below
  // really destroys that recorder.
  for (const auto& o : {a, b, gone, removed}) EXPECT_EQ(m_loader.imageForURL("u", o), nullptr);
  EXPECT_EQ(m_fetches["u"], 1);
  m_loader.removeObserver("u", removed.get());
  gone.reset();
  answer("u", Image::filled(3, 2, Color::red()).png_data());
  EXPECT_EQ(a->events, std::vector<std::string>{"load u 3"});
  EXPECT_EQ(b->events, std::vector<std::string>{"load u 3"});
  EXPECT_TRUE(removed->events.empty());
  // Served from memory, which the unchanged fetch count below confirms.
  EXPECT_NE(m_loader.imageForURL("u", a), nullptr);
  EXPECT_EQ(m_fetches["u"], 1);
}

TEST_F(ImageDownloaderTest, CancelAllSilencesRunningFetchesAndTheirLateAnswers) {
  auto a = std::make_shared<Recorder>();
  m_loader.imageForURL("u", a);
  EXPECT_EQ(m_loader.loadingCount(), 1u);
  m_loader.cancelAll();
  EXPECT_EQ(m_loader.loadingCount(), 0u);
  EXPECT_EQ(m_loader.observerCount("u"), 0u);
  // The completion is still parked after cancelAll(), so this plays the late answer: it must reach
  // neither the observer nor the cache.
  answer("u", Image::filled(3, 2, Color::red()).png_data());
  EXPECT_TRUE(a->events.empty());
  EXPECT_EQ(m_loader.cachedImage("u"), nullptr);
  m_loader.imageForURL("u", a); // asked again: a new fetch
  EXPECT_EQ(m_fetches["u"], 2);
  answer("u", Image::filled(3, 2, Color::red()).png_data());
  EXPECT_EQ(a->events, std::vector<std::string>{"load u 3"});
}

// Cancelling is one waiter's: the others of the same address still hear and
// the picture is cached; only the last waiter's cancel stops the fetch.
TEST_F(ImageDownloaderTest, CancelDropsOneWaiterAndTheFetchOnlyWithTheLast) {
  auto a = std::make_shared<Recorder>();
  auto b = std::make_shared<Recorder>();
  m_loader.imageForURL("u", a);
  m_loader.imageForURL("u", b);
  m_loader.cancel("u", a.get());
  // `b` still waits, so the fetch stays under way.
  EXPECT_EQ(m_loader.loadingCount(), 1u);
  EXPECT_EQ(m_loader.observerCount("u"), 1u);
  answer("u", Image::filled(3, 2, Color::red()).png_data());
  EXPECT_TRUE(a->events.empty());
  EXPECT_EQ(b->events, std::vector<std::string>{"load u 3"});
  EXPECT_NE(m_loader.cachedImage("u"), nullptr);

  m_loader.imageForURL("v", a);
  m_loader.imageForURL("v", b);
  m_loader.cancel("v", a.get());
  m_loader.cancel("v", b.get());
  EXPECT_EQ(m_loader.loadingCount(), 0u);
  answer("v", Image::filled(3, 2, Color::red()).png_data());
  // The one event is still that of "u"; nothing came for "v".
  EXPECT_EQ(b->events.size(), 1u);
  EXPECT_EQ(m_loader.cachedImage("v"), nullptr); // a cancelled fetch's late answer fills no cache
}

TEST_F(ImageDownloaderTest, FailuresReachObserversAndNothingIsCached) {
  struct Case {
    const char* url;
    std::optional<std::string> bytes;
    const char* event;
  };
  // One byte over the limit, the smallest size that must be refused.
  const std::string huge(ImageDownloader::kMaxBytes + 1, 'x');
  // One case for each way to fail: no bytes, where the fetcher's own text is passed on; bytes that
  // don't decode; and too many bytes, refused by size before decoding is tried.
  const Case cases[] = {{"down", std::nullopt, "fail down refused"},
                        {"junk", std::string("\x89PNG\r\n\x1a\nbroken"), "fail junk not a picture"},
                        {"huge", huge, "fail huge image too large"}};
  for (const auto& c : cases) {
    auto o = std::make_shared<Recorder>();
    m_loader.imageForURL(c.url, o);
    answer(c.url, c.bytes);
    EXPECT_EQ(o->events, std::vector<std::string>{c.event});
    EXPECT_EQ(m_loader.cachedImage(c.url), nullptr);
    // A later request fetches again.
    m_loader.imageForURL(c.url, o);
    EXPECT_EQ(m_fetches[c.url], 2);
  }
}

TEST_F(ImageDownloaderTest, DiskCacheSurvivesTheMemoryCacheAndClears) {
  m_loader.setDiskCacheFolder(m_dir);
  auto o = std::make_shared<Recorder>();
  m_loader.imageForURL("http://a/b.png", o);
  answer("http://a/b.png", Image::filled(5, 5, Color::blue()).png_data());
  EXPECT_GT(m_loader.diskSize(), 0u);
  // With memory empty and the fetch count still 1 below, the picture can only have come from its
  // file.
  m_loader.clearMemory();
  auto image = m_loader.imageForURL("http://a/b.png", o);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 5);
  EXPECT_EQ(m_fetches["http://a/b.png"], 1);
  m_loader.clearDisk();
  // Both caches must be emptied, since the lookup above put the picture back into memory.
  m_loader.clearMemory();
  EXPECT_EQ(m_loader.diskSize(), 0u);
  EXPECT_EQ(m_loader.cachedImage("http://a/b.png"), nullptr);
  EXPECT_EQ(ImageDownloader::cacheKey("http://a/b.png").size(), 16u);
  EXPECT_NE(ImageDownloader::cacheKey("a"), ImageDownloader::cacheKey("b"));
}

TEST_F(ImageDownloaderTest, MemoryLimitDropsTheLongestHeldFirstAndDiskStillServes) {
  m_loader.setDiskCacheFolder(m_dir);
  m_loader.setMemoryLimit(2 * 10 * 10 * 4); // two 10x10 pictures
  auto o = std::make_shared<Recorder>();
  // Each picture counts 400 bytes against a limit of 800. The third brings the total to 1200, so
  // "a", the first kept, is dropped and 800 remains.
  for (const char* url : {"a", "b", "c"}) {
    m_loader.imageForURL(url, o);
    answer(url, Image::filled(10, 10, Color::red()).png_data());
  }
  // "a" left memory, "b" and "c" are still there; "a" comes back from disk
  // (pushing "b" out) without a second fetch.
  m_loader.setDiskCacheFolder("");
  // With the disk cache off, a null result means the picture isn't in memory.
  EXPECT_EQ(m_loader.cachedImage("a"), nullptr);
  EXPECT_NE(m_loader.cachedImage("b"), nullptr);
  EXPECT_NE(m_loader.cachedImage("c"), nullptr);
  m_loader.setDiskCacheFolder(m_dir);
  // Reading "a" from disk puts it at the back of the order and brings the total to 1200 again, so
  // "b", now at the front, leaves.
  EXPECT_NE(m_loader.cachedImage("a"), nullptr);
  m_loader.setDiskCacheFolder("");
  EXPECT_EQ(m_loader.cachedImage("b"), nullptr);
  EXPECT_NE(m_loader.cachedImage("c"), nullptr);
  EXPECT_EQ(m_fetches["a"], 1);
}

TEST_F(ImageDownloaderTest, DiskCacheOverItsLimitIsTrimmedOldestFirst) {
  m_loader.setDiskCacheFolder(m_dir);
  auto o = std::make_shared<Recorder>();
  // The same bytes for all three addresses, so the files are equally large and the limit can be
  // given in whole files.
  const std::string picture = Image::filled(6, 6, Color::green()).png_data();
  const auto start = std::filesystem::file_time_type::clock::now();
  // Counts down in the loop: "old" is dated three hours back, "mid" two and "new" one.
  int age = 3;
  for (const char* url : {"old", "mid", "new"}) {
    m_loader.imageForURL(url, o);
    answer(url, picture);
    // Write times set by hand: the order must not depend on the file system's clock resolution.
    std::filesystem::last_write_time(std::filesystem::path(m_dir) / ImageDownloader::cacheKey(url),
                                     start - std::chrono::hours(age--));
  }
  const auto one = m_loader.diskSize() / 3;
  // Without this the lookups below would be answered from memory and say nothing about the files.
  m_loader.clearMemory();
  // Setting the folder again runs the trim: three files against room for two removes just the
  // oldest. A total equal to the limit is allowed.
  m_loader.setDiskCacheFolder(m_dir, 2 * one);
  EXPECT_EQ(m_loader.diskSize(), 2 * one);
  EXPECT_EQ(m_loader.cachedImage("old"), nullptr);
  EXPECT_NE(m_loader.cachedImage("mid"), nullptr);
  EXPECT_NE(m_loader.cachedImage("new"), nullptr);
}

TEST_F(ImageDownloaderTest, WithoutFetcherLoadsFailOnTheNextPass) {
  // Takes away the fetcher that the fixture installed.
  m_loader.reset();
  auto o = std::make_shared<Recorder>();
  EXPECT_EQ(m_loader.imageForURL("x", o), nullptr);
  // Nothing may arrive before the run loop turns: the failure is posted, not delivered inside
  // imageForURL().
  EXPECT_TRUE(o->events.empty());
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(o->events, std::vector<std::string>{"fail x no fetcher"});
}

} // namespace image_downloader_test
} // namespace platform::ui
