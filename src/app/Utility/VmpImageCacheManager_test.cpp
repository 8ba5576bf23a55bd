// Picture-store housekeeping: sizes as text, clearing, completions.
#include "app/Utility/VmpImageCacheManager.h"
#include "app/Utility/VmpTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>

namespace image_cache_manager_test {

using vmp_test::ContextTest;
using vmp_test::write_file;

// A store whose clear finishes only when the test says so.
class HeldStore : public VmpImageStore {
public:
  std::uint64_t diskSize() override { return size; }
  // Keeps the completion instead of running it, so the manager stays in its clearing state until
  // finish(). Called on the clear queue while the test thread waits, hence the lock and the
  // notify.
  void clearDisk(std::function<void()> done) override {
    std::lock_guard lock(mutex);
    pending = std::move(done);
    cv.notify_all();
  }
  // Blocks until the clear queue has handed its clear over.
  bool wait_pending() {
    std::unique_lock lock(mutex);
    // The predicate also covers a completion that arrived before the wait began. After 30 seconds
    // without one the result is false, so the test fails rather than hangs.
    return cv.wait_for(lock, std::chrono::seconds(30), [this] { return static_cast<bool>(pending); });
  }
  void finish() {
    std::function<void()> done;
    {
      std::lock_guard lock(mutex);
      // Taken out under the lock but run after it is released, so the completion can use this
      // store again without deadlock.
      done = std::move(pending);
    }
    if (done) done();
  }
  bool has_pending() {
    std::lock_guard lock(mutex);
    return static_cast<bool>(pending);
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void()> pending;
  std::uint64_t size = 0;
};

class VmpImageCacheManagerTest : public ContextTest {
protected:
  VmpImageCacheManagerTest() {
    m_second = std::make_shared<VmpFolderImageStore>(m_home.file("app/Library/Caches/Second"));
    // m_downloader is already built here, since member initialisers run before the constructor
    // body. Only the downloader is held back; the second store clears real files.
    m_manager = VmpImageCacheManager::create(m_downloader, m_second);
    m_observation = m_center->observe(VmpImageCacheManager::kClearCompletedNotification,
                                      [this](const pf::Notification&) { ++m_completed; });
  }
  // Waits for the clear queue's work to be handed to the downloader.
  void wait_for_downloader() { ASSERT_TRUE(m_downloader->wait_pending()); }
  // Runs the main loop until `done` (it waits for main-queue work, no polling).
  void run_main_until(const std::function<bool()>& done) { platform::runloop::RunLoop::main().run_until(done); }

  std::shared_ptr<HeldStore> m_downloader = std::make_shared<HeldStore>();
  std::shared_ptr<VmpFolderImageStore> m_second;
  std::shared_ptr<VmpImageCacheManager> m_manager;
  pf::Observation m_observation;
  int m_completed = 0;
};

TEST_F(VmpImageCacheManagerTest, SizeTexts) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The limits around the rounding: 314572 bytes lie just under 0.3 MB and count as nothing,
  // 419430 bytes are just under 0.4 MB and round up to it, and a single byte above 3 MB already
  // gives "3.1MB".
  const Case cases[] = {{0, "0MB"},         {314572, "0MB"},          {314573 + 1048576 / 10, "0.4MB"},
                        {2097152, "2MB"},   {12939428, "12.4MB"},     {1048576 * 3 + 1, "3.1MB"},
                        {1048576 * 100, "100MB"}};
  for (const auto& c : cases) EXPECT_EQ(VmpImageCacheManager::formatBytes(c.bytes), c.text) << c.bytes;
}

TEST_F(VmpImageCacheManagerTest, MeasuresEveryStoreAndLegacyFolder) {
  m_downloader->size = 1000;
  write_file(m_second->folder() + "/a.jpg", std::string(2000, 'x'));
  write_file(m_manager->oldVersionCacheDiretory()[0] + "/deep/b.png", std::string(300, 'y'));
  // A plain file at a legacy path is no folder, so it must add nothing to the totals below.
  write_file(m_manager->oldVersionCacheDiretory()[6], "a legacy folder that is a plain file");
  // A folder inside counts with its own size, as a file does.
  struct stat deep {};
  ASSERT_EQ(::lstat((m_manager->oldVersionCacheDiretory()[0] + "/deep").c_str(), &deep), 0);
  const auto folder = static_cast<std::uint64_t>(deep.st_size);
  // 1000 from the downloader, 2000 from a.jpg and 300 from b.png, plus the size of "deep" itself.
  // The legacy total leaves out the first two, which gives 300 plus the folder.
  EXPECT_EQ(m_manager->totalImageCacheSize(), 3300u + folder);
  EXPECT_EQ(m_manager->oldVersionCacheSize(), 300u + folder);

  // The other stores hold 2300 bytes plus the folder, so this brings the total to exactly 12939428
  // bytes, or "12.4MB".
  m_downloader->size = 12939428 - 2300 - folder;
  std::vector<std::string> texts;
  m_manager->formatSizeWithCallback([&](const std::string& text) { texts.push_back(text); });
  // Queues nothing, so exactly one text is expected.
  m_manager->formatSizeWithCallback(nullptr);
  run_main_until([&] { return !texts.empty(); });
  EXPECT_EQ(texts, std::vector<std::string>{"12.4MB"});
}

// A clear runs every completion handed to it and, until removeAllCallback(),
// those of earlier clears again; a request during a clear starts nothing.
TEST_F(VmpImageCacheManagerTest, ClearRunsTheKeptCompletionsAndKeepsTheFolders) {
  write_file(m_second->folder() + "/a.jpg", "x");
  const std::string legacy = m_manager->oldVersionCacheDiretory()[5];
  write_file(legacy + "/deep/b.png", "y");
  const std::string plain = m_manager->oldVersionCacheDiretory()[6];
  write_file(plain, "not a folder");

  std::vector<std::string> calls;
  m_manager->clearImageCacheWithCompletion([&] { calls.push_back("first"); });
  // These checks cannot race with the end of the clear: the downloader still holds its completion,
  // and finishClear() needs the main loop, which is not running yet.
  EXPECT_TRUE(m_manager->isInClearing());
  EXPECT_FALSE(m_manager->canClearSize());
  EXPECT_EQ(m_manager->formatSize(), "0MB");
  m_manager->clearImageCacheWithCompletion([&] { calls.push_back("second"); }); // joins the running clear
  wait_for_downloader();
  // Only queues finishClear() on the main queue; the completions run once the loop below turns.
  m_downloader->finish();
  run_main_until([&] { return calls.size() >= 2; });
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  // Two requests shared one clear, so there is one notification.
  EXPECT_EQ(m_completed, 1);
  EXPECT_FALSE(m_manager->isInClearing());
  EXPECT_TRUE(std::filesystem::is_directory(legacy));
  EXPECT_TRUE(std::filesystem::is_empty(legacy));
  EXPECT_TRUE(std::filesystem::is_empty(m_second->folder()));
  EXPECT_TRUE(std::filesystem::is_regular_file(plain)); // not a folder: left alone

  m_manager->clearImageCacheWithCompletion([&] { calls.push_back("third"); });
  wait_for_downloader();
  m_downloader->finish();
  // Two calls from the first clear, then three from this one, because "first" and "second" are
  // still in the list: five in all.
  run_main_until([&] { return calls.size() >= 5; });
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first", "second", "third"}));
  EXPECT_EQ(m_completed, 2);

  // Empties the kept list, so the next clear adds just "fourth" and the count goes from five to
  // six.
  m_manager->removeAllCallback();
  m_manager->clearImageCacheWithCompletion([&] { calls.push_back("fourth"); });
  wait_for_downloader();
  m_downloader->finish();
  run_main_until([&] { return calls.size() >= 6; });
  EXPECT_EQ(calls.back(), "fourth");
  EXPECT_EQ(calls.size(), 6u);
}

} // namespace image_cache_manager_test
