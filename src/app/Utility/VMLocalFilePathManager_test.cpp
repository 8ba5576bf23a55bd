// Folder and file names by application type, the cache file rule, plain
// names only, backup exclusion, and the guide record.
#include "app/Utility/VMGuideInformation.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMMD5Generator.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpTestSupport.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace local_file_path_manager_test {

namespace fs = std::filesystem;

// Each test begins and ends by dropping the manager's shared instance and the remembered system
// information, so an application type set in one test cannot reach the next. m_home is a member,
// so it is built before the constructor body and destroyed after the destructor body; both resets
// run while it exists.
class VMLocalFilePathManagerTest : public ::testing::Test {
protected:
  VMLocalFilePathManagerTest() {
    VMLocalFilePathManager::releaseInstance();
    VmpUtilityTestAccess::forgetSystemInfo();
  }
  ~VMLocalFilePathManagerTest() override {
    VMLocalFilePathManager::releaseInstance();
    VmpUtilityTestAccess::forgetSystemInfo();
  }
  // The rest is appended as it stands, so it brings its own leading slash; docs("") is the
  // Documents folder itself.
  std::string docs(const std::string& rest) const { return m_home.file("app/Documents" + rest); }
  std::string caches(const std::string& rest) const { return m_home.file("app/Library/Caches" + rest); }
  vmp_test::TempHome m_home;
};

TEST_F(VMLocalFilePathManagerTest, IPadNamesAndTheSevenFolders) {
  VMUtility_SystemInfo::setAppInfoProvider(1);
  // Made before this test first asks for the manager, which therefore meets a folder that already
  // exists with a file in it.
  fs::create_directories(caches("/UBLog"));
  vmp_test::write_file(caches("/UBLog/keep.log"), "x");
  auto paths = VMLocalFilePathManager::sharedInstance();
  EXPECT_EQ(VMLocalFilePathManager::sharedInstance(), paths);
  // No path method has been called yet, so asking for the instance must be enough to create these
  // folders.
  for (const auto& folder : {caches("/VelHTTPCache"), caches("/CrashLog"), docs(""), caches("/ADCache"),
                             caches("/Favorite"), docs("/mark4reminder"), caches("/UBLog")}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_TRUE(fs::exists(caches("/UBLog/keep.log"))); // existing folders are left alone
  EXPECT_EQ(paths->dataBaseFilePath(), docs("/iVelmorinPad.db.sqlite"));
  EXPECT_EQ(paths->adMaterialPathWithFileName("a.mp4"), caches("/ADCache/a.mp4"));
  EXPECT_EQ(paths->oldDataBaseFilePath(), docs("/history.db.sqlite"));
  EXPECT_EQ(paths->upgradeFilePath(), docs("/UpgradeDate"));
  EXPECT_EQ(paths->markReminderConfigFilepath(), docs("/mark4reminder/mark4reminder.plist"));
  EXPECT_EQ(paths->crashLogFullFileName("c.log"), caches("/CrashLog/c.log"));
  EXPECT_EQ(paths->ubLogFullFileName("u.log"), caches("/UBLog/u.log"));
  EXPECT_EQ(paths->collectPathWithFileName("config"), caches("/Favorite/config"));
}

TEST_F(VMLocalFilePathManagerTest, IPhoneNames) {
  VMUtility_SystemInfo::setAppInfoProvider(0);
  auto paths = VMLocalFilePathManager::sharedInstance();
  EXPECT_EQ(paths->dataBaseFilePath(), docs("/iphoneDB/vmIphone.db.sqlite"));
  EXPECT_EQ(paths->adMaterialDirectory(), caches("/ADMaterials"));
  EXPECT_TRUE(fs::is_directory(docs("/iphoneDB")));
}

TEST_F(VMLocalFilePathManagerTest, NamesFromInputStayInTheirFolder) {
  auto paths = VMLocalFilePathManager::sharedInstance();
  // The last name is built with its length, 3: from the bare literal the string would end at the
  // zero byte and become "a", a plain name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)}) {
    EXPECT_EQ(paths->adMaterialPathWithFileName(bad), "") << bad;
    EXPECT_EQ(paths->ubLogFullFileName(bad), "") << bad;
    EXPECT_EQ(paths->crashLogFullFileName(bad), "") << bad;
    EXPECT_EQ(paths->collectPathWithFileName(bad), "") << bad;
  }
  // Two leading dots are no reason to refuse: without a separator this is an ordinary file name,
  // unlike "..".
  EXPECT_NE(paths->adMaterialPathWithFileName("..mp4"), "");
}

TEST_F(VMLocalFilePathManagerTest, CacheFileDropsVolatileParameters) {
  struct Case {
    const char* url;
    const char* stripped;
  };
  // The separators must come out right too: when the first parameter goes, the next one follows
  // the "?"; when the last goes, its "&" goes with it; when the sole one goes, so does the "?".
  const Case cases[] = {
      {"/p?jk=1&a=2&ver=3", "/p?a=2"},
      {"/p?ver=3", "/p"},
      {"/p?a=1&ta=2&b=3", "/p?a=1&b=3"},
      {"/p?jk=1&a=2&jk=3", "/p?jk=1&a=2&jk=3"}, // both forms: left alone
      {"/p?a=1&ta=2", "/p?a=1"},
      {"/p?a=1", "/p?a=1"},
      {"/p?ta=1&ver=2&jk=3&x=4", "/p?x=4"},
  };
  auto paths = VMLocalFilePathManager::sharedInstance();
  for (const auto& c : cases) {
    EXPECT_EQ(VMLocalFilePathManager::deleteParamForCachePath(c.url), c.stripped) << c.url;
    EXPECT_EQ(paths->cachePathWithReqUrl(c.url),
              caches("/VelHTTPCache/") + *VMMD5Generator().caculateMD5String(c.stripped) + ".dat");
  }
  // Both URLs reduce to the same text ending in "?a=1", so they must share one cache file.
  EXPECT_EQ(paths->cachePathWithReqUrl("http://h/p?a=1&ver=9&ta=8"),
            paths->cachePathWithReqUrl("http://h/p?a=1&ver=2&ta=3"));
}

TEST_F(VMLocalFilePathManagerTest, BackupExclusion) {
  EXPECT_FALSE(VMLocalFilePathManager::addSkipBackupAttributeToItemAtString(docs("/none")));
  vmp_test::write_file(docs("/a.db"), "x");
  // The second file is the control: marking one item must not mark its neighbour.
  vmp_test::write_file(docs("/b.db"), "y");
  // The mark is set through a file URL and read back by plain path, so both forms must reach the
  // same item.
  ASSERT_TRUE(VMLocalFilePathManager::addSkipBackupAttributeToItemAtURL("file://" + docs("/a.db")));
  EXPECT_TRUE(VMLocalFilePathManager::isExcludedFromBackup(docs("/a.db")));
  EXPECT_FALSE(VMLocalFilePathManager::isExcludedFromBackup(docs("/b.db")));
}

// Asking is what uses a page up: the first question after a new record answers true and the second
// false, with no separate call to mark the page as shown.
TEST_F(VMLocalFilePathManagerTest, GuideShowsEachPageOncePerVersion) {
  EXPECT_FALSE(VMGuideInformation::isFirstOpenPlayerPage()); // no record yet
  VMGuideInformation::checkVersionAndUpdate();
  EXPECT_TRUE(VMGuideInformation::isFirstOpenPlayerPage());
  EXPECT_FALSE(VMGuideInformation::isFirstOpenPlayerPage());
  VMGuideInformation::checkVersionAndUpdate(); // same version: kept
  EXPECT_FALSE(VMGuideInformation::isFirstOpenPlayerPage());
  // Pages are tracked apart: using up the player page leaves this one unshown.
  EXPECT_TRUE(VMGuideInformation::isFirstOpenMediaListPage());

  auto record = pf::PropertyList::read_file(VMGuideInformation::guideInfoPath());
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["version"], pf::Value(pf::Bundle::main().short_version()));
  (*record->if_dictionary())["version"] = "1.0"; // an older version's record
  pf::PropertyList::write_file(VMGuideInformation::guideInfoPath(), *record);
  // The stored version now has to differ from the bundle's, which makes the check start the pages
  // afresh.
  VMGuideInformation::checkVersionAndUpdate();
  EXPECT_TRUE(VMGuideInformation::isFirstOpenPlayerPage());
}

} // namespace local_file_path_manager_test
