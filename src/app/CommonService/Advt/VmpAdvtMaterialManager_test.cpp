/*
 * Exercises the material manager against a temporary folder, an in-memory table and a clock value
 * held by the fixture. The downloader hook only records each batch, so no transfer takes place and
 * a test plays the downloader's part by calling the delegate methods itself. Tests therefore set
 * up rows and files, build a manager, load or request materials, then compare list, table, folder
 * and recorded batches. One plain test checks the file name rule without the fixture.
 */
#include "app/CommonService/Advt/VmpAdvtMaterialManager.h"
#include "app/Utility/DLActorData.h"
#include "app/Utility/VmpDownloadAdFileVerifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kDay = 86400;

// An empty checksum leaves the field unset, so the material adds nothing to the verifier's map.
std::shared_ptr<VmpAdMaterial> material(const std::string& url, const std::string& checksum = {}) {
  auto m = std::make_shared<VmpAdMaterial>();
  m->url = url;
  if (!checksum.empty()) m->checksum = checksum;
  return m;
}

// The manager's hooks capture this fixture, so they read and change its fields directly, and a
// manager must not be used after its fixture is gone.
class MaterialTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("advt-material-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "ADCache");
    fs::create_directories(root / "resources");
    // The manual clock: "now" is a fixed moment, file ages are set against it.
    now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  void TearDown() override { fs::remove_all(root); }

  // The defaults are always supplied, even if empty, so the manager never reads a property list
  // here.
  std::shared_ptr<VmpAdvtMaterialManager> make(std::vector<std::shared_ptr<VmpAdMaterial>> defaults = {}) {
    VmpAdvtMaterialManager::Environment env;
    env.directory = (root / "ADCache").string();
    env.resourceDirectory = (root / "resources").string();
    env.store = VmpAdvtMaterialManager::Store{
        [this] { return table; },
        [this](const VmpAdMaterialRecord& r) { table.push_back(r); },
        [this](const std::string& url) {
          // Removes every row with the URL, whereas the manager's own list loses one entry per
          // call.
          std::erase_if(table, [&](const VmpAdMaterialRecord& r) { return r.url == url; });
        }};
    env.now = [this] { return now; };
    // Read at each call, so changing the field also affects a manager that already exists.
    env.isAuditing = [this] { return auditing; };
    env.defaults = std::move(defaults);
    env.downloader = [this](std::vector<std::shared_ptr<DLActorData>> items,
                            std::shared_ptr<VmpDownloadAdFileVerifier> verifier, std::weak_ptr<DLActorDelegate>) {
      batches.push_back(std::move(items));
      md5 = verifier->materialMD5();
      // No actor exists; the manager still counts as downloading until a test calls
      // downloadFinished() or downloadFailed().
      return nullptr;
    };
    return VmpAdvtMaterialManager::create(std::move(env));
  }

  // Writes a file in the cache folder, last written `ageDays` before now.
  void file(const std::string& name, double ageDays) {
    const auto path = root / "ADCache" / name;
    // The temporary stream closes at the end of this statement. The write is thus complete before
    // the time is set below and cannot overwrite it.
    std::ofstream(path) << "data";
    const double wallNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // For an age of 31 days this is 2678400 seconds plus the short time since SetUp() took its
    // reading. The cast is needed because the file clock counts in its own unit.
    const auto back = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::duration<double>(wallNow - (now - ageDays * kDay)));
    fs::last_write_time(path, fs::file_time_type::clock::now() - back);
  }
  // Puts a row straight into the table, as if an earlier run had stored it; the manager sees it
  // only on its next load.
  void record(const std::string& url) { table.push_back(VmpAdMaterialRecord{url, 0, 0, "", 0, 0}); }

  // Completes one queued item as the batch downloader would.
  void finishItem(VmpAdvtMaterialManager& m, const std::shared_ptr<DLActorData>& item, bool ok) {
    DLActorEvent e;
    e.data = item;
    if (ok) {
      // The file has to exist under its final name, since a lookup returns a listed material only
      // when its file is on disk.
      std::ofstream(item->savePath()) << "data";
      m.downloadOneDataFinished(e);
    } else {
      m.downloadOneDataFailed(e);
    }
  }

  fs::path root;
  double now = 0;
  bool auditing = false;
  // Stands in for the stored table and belongs to the fixture, so rows outlive a single manager.
  std::vector<VmpAdMaterialRecord> table;
  // One inner list per started batch, in the order of starting.
  std::vector<std::vector<std::shared_ptr<DLActorData>>> batches;
  // The checksums of the latest batch only; each new batch overwrites them.
  std::map<std::string, std::string> md5;
};

// Ages of 31 and 29 days lie on either side of the 30-day limit, and lost.jpg has a row but no
// file.
TEST_F(MaterialTest, StartupRemovesExpiredLostAndTemporaryFiles) {
  record("http://a/old.jpg");
  record("http://a/young.jpg");
  record("http://a/lost.jpg");
  file("old.jpg", 31);
  file("young.jpg", 29);
  file("half.mp4.tmp", 0);
  auto m = make();
  m->loadAllAdvtMaterials();
  ASSERT_EQ(m->allAdvtMaterials().size(), 1u);
  EXPECT_EQ(m->allAdvtMaterials()[0]->url, "http://a/young.jpg");
  // The rows of the expired and the lost material must go too, or they would return at the next
  // load.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_FALSE(fs::exists(root / "ADCache/old.jpg"));
  EXPECT_TRUE(fs::exists(root / "ADCache/young.jpg"));
  EXPECT_FALSE(fs::exists(root / "ADCache/half.mp4.tmp"));
  // Lookups match by file name.
  EXPECT_NE(m->getAdMaterialWithURL(std::string("http://other/young.jpg")), nullptr);
  EXPECT_EQ(m->getAdMaterialWithURL(std::nullopt), nullptr);
}

TEST_F(MaterialTest, DownloadQueueRecordsFinishedItemsOnce) {
  auto m = make();
  m->loadAllAdvtMaterials();
  // Five requests give two items: the second pic.jpg is a duplicate, the empty URL is dropped, and
  // ".." cannot name a file in the folder.
  m->downloadAdMaterials({material("http://a/pic.jpg", "ABCDEF0123456789ABCDEF0123456789"), material("http://a/v.mp4"),
                          material("http://a/pic.jpg"), material(""), material("http://a/..")});
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[0][0]->tempPath(), (root / "ADCache/pic.jpg.tmp").string());
  // Checksums reach the verifier as the delivery wrote them (an upper-case
  // one then never matches the lower-case digest).
  EXPECT_EQ(md5, (std::map<std::string, std::string>{{"http://a/pic.jpg", "ABCDEF0123456789ABCDEF0123456789"}}));

  m->downloadAdMaterial(material("http://a/pic.jpg")); // asked again while running
  m->downloadAdMaterial(material("http://a/late.png"));
  EXPECT_EQ(batches.size(), 1u);
  // pic.jpg and v.mp4 stay queued while they run, and late.png waits behind them; the repeated
  // pic.jpg adds nothing.
  EXPECT_EQ(m->needDownloadAdvtMaterials().size(), 3u);
  EXPECT_EQ(m->getAdMaterialWithURL(std::string("http://a/pic.jpg")), nullptr); // still downloading

  finishItem(*m, batches[0][0], true);
  // The failed item leaves the queue as well, which is why the second batch holds late.png alone.
  finishItem(*m, batches[0][1], false);
  m->downloadFinished({});
  ASSERT_EQ(batches.size(), 2u); // the late one starts a new batch
  ASSERT_EQ(batches[1].size(), 1u);
  EXPECT_EQ(batches[1][0]->url(), "http://a/late.png");
  EXPECT_NE(m->getAdMaterialWithURL(std::string("http://a/pic.jpg")), nullptr);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].url, "http://a/pic.jpg");
  EXPECT_EQ(table[0].length, std::nullopt); // asked with URL and checksum only: NULL

  // Ends the second batch as a whole: the flag is cleared although late.png never got an event of
  // its own.
  m->downloadFailed({});
  EXPECT_FALSE(m->isDownloading());
}

TEST_F(MaterialTest, ReviewModeFallsBackToDefaults) {
  std::ofstream(root / "resources/default.jpg") << "pic";
  auto defaults = std::vector{material("http://d/default.jpg"), material("http://d/missing.jpg")};
  // The order matters: the pass with review on copies default.jpg into the cache folder, so the
  // pass expecting it to be absent has to come first.
  for (const bool review : {false, true}) {
    auditing = review;
    auto m = make(defaults);
    m->loadAllAdvtMaterials();
    EXPECT_EQ(m->getAdMaterialWithURL(std::string("http://d/default.jpg")) != nullptr, review);
    // Found although no such file exists anywhere, because defaults are returned without a disk
    // check.
    EXPECT_EQ(m->getAdMaterialWithURL(std::string("http://d/missing.jpg")) != nullptr, review);
    // Never found: defaults match by whole URL, and the list that matches by name is empty.
    EXPECT_EQ(m->getAdMaterialWithURL(std::string("http://other/default.jpg")) != nullptr, false);
    EXPECT_EQ(fs::exists(root / "ADCache/default.jpg"), review);
  }
}

} // namespace

// The cases mark the edges: 255 characters pass and 256 do not, and "." and ".." are refused while
// "..jpg" is an ordinary name. The explicit length of 3 keeps the zero byte inside "a\0b".
TEST(MaterialFileName, OnlyNamesInsideTheFolderAreStorable) {
  const struct {
    std::string name;
    bool storable;
  } cases[] = {
      {"pic.jpg", true},       {std::string(255, 'a'), true}, {"", false},
      {".", false},            {"..", false},                 {std::string(256, 'a'), false},
      {std::string("a\0b", 3), false}, {"a/b", false},          {"..jpg", true},
  };
  // Prints the length on failure, since some of the names are very long or hold a zero byte.
  for (const auto& c : cases) EXPECT_EQ(VmpAdMaterial::isStorableFileName(c.name), c.storable) << c.name.size();
}

TEST_F(MaterialTest, RefusedNamesAreNeitherQueuedNorLookedUpNorDeletedOutsideTheFolder) {
  // A row whose URL ends in ".." would name the folder's parent: the row
  // goes, the parent and its files stay.
  std::ofstream(root / "keep.txt") << "outside";
  record("http://a/..");
  // 300 characters exceed the limit of 255, so this row can have no file and is dropped like the
  // one above.
  record("http://a/" + std::string(300, 'x'));
  auto m = make();
  m->loadAllAdvtMaterials();
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(m->allAdvtMaterials().empty());
  EXPECT_TRUE(fs::exists(root / "keep.txt"));
  EXPECT_TRUE(fs::exists(root / "ADCache"));

  // Too long, containing a zero byte, and naming the folder itself: each is turned away before it
  // reaches the queue.
  m->downloadAdMaterials({material("http://a/" + std::string(256, 'y')), material(std::string("http://a/n\0.jpg", 16)),
                          material("http://a/.")});
  // With nothing queued, no batch is started at all.
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(m->getAdMaterialFilePathWithURL("http://a/.."), std::nullopt);
}

// The stored rows become the list (a material recorded earlier in the run
// has its row), and every partial file goes, a queued download's too.
TEST_F(MaterialTest, StartupLoadTakesTheStoredRowsAndDropsEveryPartialFile) {
  auto m = make();
  // Leaves a batch open during the load, to show that the clean-up goes by the ".tmp" ending and
  // makes no exception for a running download.
  m->downloadAdMaterial(material("http://a/early.mp4"));
  ASSERT_EQ(batches.size(), 1u);
  file("early.mp4.tmp", 0);
  file("stale.mp4.tmp", 0);
  // A material stored by this run before the load, and rows of earlier runs.
  file("mine.jpg", 0);
  // Also writes the row, without which the load would drop the material when it clears the list.
  m->addAdMaterial(material("http://a/mine.jpg"));
  file("old.jpg", 1);
  record("http://a/old.jpg");

  m->loadAllAdvtMaterials();
  std::vector<std::string> urls;
  for (const auto& item : m->allAdvtMaterials()) urls.push_back(item->url.value_or(""));
  // The order is that of the table: mine.jpg was stored first. early.mp4 is absent because it is
  // only queued.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a/mine.jpg", "http://a/old.jpg"}));
  EXPECT_FALSE(fs::exists(root / "ADCache/early.mp4.tmp"));
  EXPECT_FALSE(fs::exists(root / "ADCache/stale.mp4.tmp"));
}
