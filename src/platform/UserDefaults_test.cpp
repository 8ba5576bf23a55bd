/*
 * Exercises the key-value store against a real property list on disk, and the application home's
 * directory layout and permissions. Each UserDefaults test works in a per-process directory that
 * is emptied before and removed after it. Persistence is checked by opening another store on the
 * same path, and refusals by counting the lines a log sink collects. The AppHome tests change the
 * process-wide roots, so they set both before asking for any directory.
 */
#include "platform/UserDefaults.h"

#include "platform/AppHome.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("defaults-test-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path() const { return (m_dir / "prefs.plist").string(); }
  fs::path m_dir;
};

// The same stored value is read through three conversions. "42abc" gives 42 because only the
// leading number counts, "YES" is true yet has no digits and so reads as 0, and 2.75 truncates to
// 2. A missing key yields false and 0 but no string.
TEST_F(UserDefaultsTest, ReadsConvertAsTheAppExpects) {
  UserDefaults d(path());
  d.set("num", 3);
  d.set("text", "42abc");
  d.set("yes", "YES");
  d.set("real", 2.75);
  d.set("flag", true);
  struct Case {
    const char* key;
    bool as_bool;
    int64_t as_int;
    std::optional<std::string> as_string;
  };
  const std::vector<Case> cases = {
      {"num", true, 3, "3"},     {"text", true, 42, "42abc"}, {"yes", true, 0, "YES"},
      {"real", true, 2, "2.75"}, {"flag", true, 1, "1"},      {"missing", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(d.bool_for_key(c.key), c.as_bool);
    EXPECT_EQ(d.integer_for_key(c.key), c.as_int);
    EXPECT_EQ(d.string_for_key(c.key), c.as_string);
  }
  // Arrays are matched by exact kind, so the number 3 is not wrapped into a one-element array.
  EXPECT_FALSE(d.array_for_key("num").has_value());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStoredAndAreNeverWritten) {
  {
    // The inner scope destroys this store before the file is opened again, so the later checks see
    // only what reached the disk.
    UserDefaults d(path());
    d.register_defaults({{"downloadInBackSwitch", true}, {"MaxDownloadNumber", 3}});
    EXPECT_TRUE(d.bool_for_key("downloadInBackSwitch"));
    d.set("MaxDownloadNumber", 5);
    EXPECT_EQ(d.integer_for_key("MaxDownloadNumber"), 5);
    // Removing drops the stored 5 and uncovers the registered 3; it does not leave the key empty.
    d.remove("MaxDownloadNumber");
    EXPECT_EQ(d.integer_for_key("MaxDownloadNumber"), 3);
    d.set("DATABASE_VERSION_KEY", "4.0");
  }
  UserDefaults restarted(path());
  // if_bool() returns a pointer, so this checks that no bool is held at all, not that a held one
  // is false.
  EXPECT_FALSE(restarted.object("downloadInBackSwitch").if_bool());
  EXPECT_TRUE(restarted.object("MaxDownloadNumber").is_nil());
  EXPECT_EQ(restarted.string_for_key("DATABASE_VERSION_KEY"), "4.0");
}

TEST_F(UserDefaultsTest, RefusesObjectsAndNilInsideContainers) {
  class Entity : public Object {
  public:
    std::string class_name() const override { return "Entity"; }
  };
  std::vector<std::string> reports;
  // The sink writes into the vector by reference, so the vector is declared first and outlives it.
  ScopedLogSink sink([&](std::string_view line) { reports.emplace_back(line); });
  UserDefaults d(path());
  d.set("kept", 1);
  // The key already holds 1; a refused value must neither replace nor remove it.
  EXPECT_FALSE(d.set("kept", Value(std::make_shared<Entity>())));
  EXPECT_FALSE(d.set("list", Array{1, Value()}));
  EXPECT_EQ(d.integer_for_key("kept"), 1);
  EXPECT_TRUE(d.object("list").is_nil());
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(UserDefaultsTest, UnreadableFileIsSetAsideNotOverwritten) {
  {
    std::ofstream out(path());
    // The document stops inside a key, so no dictionary can be read from it.
    out << "<plist><dict><key>broken";
  }
  std::vector<std::string> reports;
  // Installed before the store is built, because the damaged file is reported from the
  // constructor.
  ScopedLogSink sink([&](std::string_view line) { reports.emplace_back(line); });
  UserDefaults d(path());
  EXPECT_TRUE(d.dictionary_representation().empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(fs::exists(path() + ".corrupt"));
  d.set("fresh", true);
  // A second store reads the path while the first is still open, which shows that set() itself
  // saved the file.
  EXPECT_TRUE(UserDefaults(path()).bool_for_key("fresh"));
}

TEST(AppHome, RootFollowsOverridesThenEnvironment) {
  // The first argument wins and loses its trailing slash; the second gets the application's
  // directory appended; the home directory is the last resort. Null and empty arguments both count
  // as unset.
  EXPECT_EQ(AppHome::default_root("/h/v/", "/x", "/home/u"), "/h/v");
  EXPECT_EQ(AppHome::default_root(nullptr, "/x/data", "/home/u"), "/x/data/velmorin");
  EXPECT_EQ(AppHome::default_root("", "", "/home/u"), "/home/u/.local/share/velmorin");
  const fs::path root = fs::temp_directory_path() / ("home-test-" + std::to_string(::getpid()));
  AppHome::set_root(root.string());
  AppHome::set_shared_root(""); // derived from the root
  EXPECT_EQ(AppHome::caches(), (root / "Library/Caches").string());
  EXPECT_TRUE(fs::is_directory(root / "Library/Caches"));
  EXPECT_TRUE(fs::is_directory(AppHome::documents()));
  EXPECT_TRUE(fs::is_directory(AppHome::preferences()));
  EXPECT_TRUE(fs::is_directory(AppHome::tmp()));
  EXPECT_EQ(AppHome::shared_root(), root.string() + "-shared");
  fs::remove_all(root);
  // The shared root is a sibling of the root, not a child, so it needs its own removal.
  fs::remove_all(root.string() + "-shared");
}

// The login token lives under the home: no other local account may read it,
// in a new home or in one an older version left 0755 with 0644 files.
TEST(AppHome, TheHomeAndWhatIsWrittenInItAreTheUsersAlone) {
  const fs::path root = fs::temp_directory_path() / ("home-private-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Library");
  // Modes are set explicitly because the process umask would otherwise decide what the new
  // directories get.
  fs::permissions(root, fs::perms(0755));
  fs::permissions(root / "Library", fs::perms(0755));
  { std::ofstream(root / "Library" / "old") << "token"; }
  fs::permissions(root / "Library" / "old", fs::perms(0644));
  AppHome::set_root(root.string());
  AppHome::set_shared_root("");
  // The mask keeps the set-id and sticky bits too, so a stray one would also fail the comparisons.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };

  const std::string caches = AppHome::caches();
  // The root began as 0755, so this shows that an existing directory is tightened, not only a new
  // one.
  EXPECT_EQ(mode(root), fs::perms(0700));
  EXPECT_EQ(mode(caches), fs::perms(0700));
  EXPECT_EQ(mode(AppHome::shared_root()), fs::perms(0700));
  ASSERT_TRUE(PropertyList::write_file(caches + "/login",
                                       Value(Dictionary{{"token", Value(std::string("secret"))}})));
  EXPECT_EQ(mode(caches + "/login"), fs::perms(0600));
  // A file written again over one an older version left 0644.
  std::string error;
  ASSERT_TRUE(AtomicFile::write((root / "Library" / "old").string(), "token2", &error)) << error;
  EXPECT_EQ(mode(root / "Library" / "old"), fs::perms(0600));
  fs::remove_all(root);
  fs::remove_all(root.string() + "-shared");
}

} // namespace
} // namespace platform::foundation
