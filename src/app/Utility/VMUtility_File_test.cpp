// Files, zip, disk figures, the task-number property list and the log switch.
#include "app/Utility/VMLog.h"
#include "app/Utility/VMUtility_DiskInfo.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_Plist.h"
#include "app/Utility/VmpTestSupport.h"
#include "app/Utility/VmpZipArchive.h"
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace utility_file_test {

namespace fs = std::filesystem;
using vmp_test::read_file;
using vmp_test::run;
using vmp_test::write_file;

class VMUtilityFileTest : public ::testing::Test {
protected:
  // Each test gets its own temporary home, which the application folders resolve into, so tests do
  // not see one another's files.
  vmp_test::TempHome m_home;
};

TEST_F(VMUtilityFileTest, FoldersAndNames) {
  EXPECT_EQ(VMUtility_File::iOSDocumentDirectory(), m_home.path() + "/app/Documents");
  EXPECT_EQ(VMUtility_File::iOSCacheDirectory(), m_home.path() + "/app/Library/Caches");
  EXPECT_EQ(VMUtility_File::iPadVelmorinPlistPath(), m_home.path() + "/app/Documents/iPadVelmorin.plist");
  // The home root here is the "app" folder under the temporary path, hence the name.
  EXPECT_EQ(VMUtility_File::boundleName(), "app");
}

// Checks that the result describes the final state: creating an existing folder and deleting a
// missing path both succeed.
TEST_F(VMUtilityFileTest, CreateAndDeleteAnswerWhatIsThereAfterwards) {
  const std::string dir = m_home.file("a/b/c");
  EXPECT_TRUE(VMUtility_File::createDirectory(dir));
  write_file(dir + "/keep", "x");
  EXPECT_TRUE(VMUtility_File::createDirectory(dir)); // existing folder left alone
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(dir + "/keep"));
  EXPECT_FALSE(VMUtility_File::createDirectory(dir + "/keep")); // a file is in the way

  EXPECT_TRUE(VMUtility_File::deleteFile(m_home.file("missing")));
  const std::string outside = m_home.file("outside");
  write_file(outside + "/precious", "p");
  // The link sits inside the tree about to be deleted, so removing "a" has to drop the link and
  // leave "outside" alone.
  fs::create_directory_symlink(outside, m_home.file("a/link"));
  EXPECT_TRUE(VMUtility_File::deleteFile(m_home.file("a")));
  EXPECT_FALSE(VMUtility_File::fileExistsAtPath(m_home.file("a")));
  EXPECT_EQ(read_file(outside + "/precious"), "p"); // a link's target is not followed
}

TEST_F(VMUtilityFileTest, TreeSizeCountsFilesLinksAndFolders) {
  const std::string root = m_home.file("tree");
  fs::create_directories(root + "/empty");
  // The folder's own size is not part of its result, so an empty one gives 0 even where the file
  // system reports a size for it.
  EXPECT_EQ(VMUtility_File::directorySizeAtPath((root + "/empty").c_str()), 0u);
  EXPECT_EQ(VMUtility_File::folderSizeWithPath(m_home.file("none")), 0u);
  EXPECT_EQ(VMUtility_File::directorySizeAtPath(nullptr), 0u);

  write_file(root + "/sub/ten", "0123456789");
  fs::create_symlink("/etc/passwd", root + "/link"); // counts as the link itself
  // Folder sizes differ between file systems, so the expected figures are read with lstat instead
  // of being written down.
  struct stat sub {}, empty {}, link {};
  ::lstat((root + "/sub").c_str(), &sub);
  ::lstat((root + "/empty").c_str(), &empty);
  ::lstat((root + "/link").c_str(), &link);
  // 10 bytes of "ten", plus the own sizes of both sub-folders and of the link; the root's own size
  // is absent from the sum.
  EXPECT_EQ(VMUtility_File::folderSizeWithPath(root),
            10u + static_cast<uint64_t>(sub.st_size + empty.st_size + link.st_size));
  EXPECT_EQ(VMUtility_File::folderSizeWithPath(root + "/"), VMUtility_File::folderSizeWithPath(root));
}

TEST_F(VMUtilityFileTest, ListingAndDates) {
  const std::string dir = m_home.file("list");
  // "b" is written before "a", so the expected order can come only from sorting.
  write_file(dir + "/b", "");
  write_file(dir + "/a", "");
  EXPECT_EQ(VMUtility_File::GetAllFiles(dir), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(VMUtility_File::GetAllFiles(dir + "/a"), std::nullopt);
  const auto date = VMUtility_File::fileCreationDate(dir + "/a");
  ASSERT_TRUE(date);
  // The wide tolerance of 120 seconds allows for slow runs and coarse file times.
  EXPECT_NEAR(date->seconds_since_1970, static_cast<double>(::time(nullptr)), 120);
  EXPECT_EQ(VMUtility_File::fileCreationDate(dir + "/none"), std::nullopt);
}

TEST_F(VMUtilityFileTest, ZipsOneFileBesideItAndReplacesAnOlderArchive) {
  const std::string log = m_home.file("a/b/log.txt");
  std::string body;
  // Thousands of lines with multi-byte text make the later comparison cover a body of some size,
  // byte for byte.
  for (int i = 0; i < 5000; ++i) body += "line " + std::to_string(i) + " 中文\n";
  write_file(log, body);
  // Not a zip at all: had the new entry been added to it instead of replacing it, the checks below
  // would not pass.
  write_file(log + ".zip", "an older, broken archive");

  const fs::path cwd_before = fs::current_path();
  const auto zip = VMUtility_File::compressFileToZip(log);
  ASSERT_EQ(zip, log + ".zip");
  EXPECT_EQ(fs::current_path(), cwd_before); // the working folder is never changed
  EXPECT_TRUE(fs::exists(log)); // the source stays
  int status = -1;
  // The unzip tool judges the result independently of the code that wrote it; it must be installed
  // for this test to pass.
  const std::string test = run("unzip -t " + *zip, &status);
  EXPECT_EQ(status, 0) << test;
  const std::string listing = run("unzip -Z1 " + *zip);
  EXPECT_EQ(listing, "log.txt\n");
  EXPECT_EQ(run("unzip -p " + *zip + " log.txt"), body);

  EXPECT_EQ(VMUtility_File::compressFileToZip(m_home.file("missing.txt")), std::nullopt);
  EXPECT_FALSE(fs::exists(m_home.file("missing.txt.zip")));
  EXPECT_EQ(VMUtility_File::compressFileToZip(m_home.file("a")), std::nullopt); // a folder
}

// Refused names and a missing source must return false without spoiling the archive, which still
// lists just the two files added from the folder.
TEST_F(VMUtilityFileTest, ZipArchiveOfAFolderAndUnsafeNames) {
  const std::string dir = m_home.file("logs");
  write_file(dir + "/one.log", "1");
  write_file(dir + "/day/two.log", "22");
  const std::string zip_path = m_home.file("logs.zip");
  {
    // The inner scope ends the archive's life before unzip reads the file; until it is closed the
    // archive is not complete.
    auto zip = VmpZipArchive::create(zip_path);
    ASSERT_TRUE(zip);
    EXPECT_TRUE(zip->addDirectory(dir, "logs/"));
    EXPECT_FALSE(zip->addFile(dir + "/one.log", "../escape"));
    EXPECT_FALSE(zip->addFile(dir + "/one.log", "/abs"));
    EXPECT_FALSE(zip->addFile(dir + "/none", "none"));
    // Closed by the destructor.
  }
  int status = -1;
  run("unzip -t " + zip_path, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run("unzip -Z1 " + zip_path), "logs/day/two.log\nlogs/one.log\n");
  // Creating an archive does not create missing parent folders.
  EXPECT_EQ(VmpZipArchive::create(m_home.file("no/such/folder/x.zip")), nullptr);
}

// Runs the move three times on the same source, each run starting from what the one before left
// behind.
TEST_F(VMUtilityFileTest, MovesFolderContentWithAndWithoutOverwrite) {
  const std::string from = m_home.file("from");
  const std::string to = m_home.file("to");
  write_file(from + "/new", "n");
  write_file(from + "/both", "source");
  write_file(from + "/dir/inner", "i");
  write_file(to + "/both", "dest");

  VMUtility_File::moveDirectoryContentFrom(from, to, false);
  EXPECT_EQ(read_file(to + "/new"), "n");
  EXPECT_EQ(read_file(to + "/dir/inner"), "i");
  EXPECT_EQ(read_file(to + "/both"), "dest");
  EXPECT_EQ(read_file(from + "/both"), "source"); // both stay
  EXPECT_FALSE(fs::exists(from + "/new"));

  // Only "both" is left in the source by now, so this run shows the replacement alone.
  VMUtility_File::moveDirectoryContentFrom(from, to, true);
  EXPECT_EQ(read_file(to + "/both"), "source");
  EXPECT_FALSE(fs::exists(from + "/both"));

  // The entries have all been moved, yet the destination and its missing parent are still created.
  VMUtility_File::moveDirectoryContentFrom(from, m_home.file("created/deep"), false);
  EXPECT_TRUE(fs::is_directory(m_home.file("created/deep")));
}

TEST_F(VMUtilityFileTest, DiskFigures) {
  // 1572864 is one and a half times 1048576, so the half is dropped; 1048575 is one byte short of
  // a mebibyte and gives 0.
  EXPECT_EQ(VMUtility_DiskInfo::wholeMebibytes(1572864), 1u);
  EXPECT_EQ(VMUtility_DiskInfo::wholeMebibytes(1048575), 0u);
  EXPECT_GT(VMUtility_DiskInfo::wholeDiskCapacity(), 0u);
  EXPECT_EQ(VMUtility_DiskInfo::freeDiskCapacity(), VMUtility_DiskInfo::freeDiskByteCapacity() / 1048576u);
  EXPECT_GT(VMUtility_File::diskCapacity(), 0u);
  // Free space is measured at Documents and the total at Caches; the two compare because both
  // folders lie under the same temporary home.
  EXPECT_LE(VMUtility_File::diskFreeCapacity(), VMUtility_File::diskCapacity());
}

// Names are appended to the Documents path, so they must begin with "/" and must not climb out
// through "..".
TEST_F(VMUtilityFileTest, TaskNumberPlistStaysInsideDocuments) {
  EXPECT_TRUE(VMUtility_Plist::setTaskNumPlistdata("/TaskNum.plist", 7));
  EXPECT_EQ(VMUtility_Plist::getTaskNumPlistdata("/TaskNum.plist"), pf::Value(7));
  EXPECT_EQ(VMUtility_Plist::getTaskNumPlistdata("/none.plist"), std::nullopt);
  write_file(VMUtility_File::iOSDocumentDirectory() + "/bad.plist", "not a plist");
  EXPECT_EQ(VMUtility_Plist::getTaskNumPlistdata("/bad.plist"), std::nullopt);
  EXPECT_FALSE(VMUtility_Plist::setTaskNumPlistdata("/../escape.plist", 1));
  EXPECT_FALSE(VMUtility_Plist::setTaskNumPlistdata("noslash.plist", 1));
  // Documents lies directly under "app", so this is where the ".." name would have landed.
  EXPECT_FALSE(fs::exists(m_home.file("app/escape.plist")));
}

// The switch works in reverse: 1 silences logging and assertions, 0 turns them on.
TEST(VMLogTest, SwitchSilencesLogAndAssert) {
  std::vector<std::string> lines;
  platform::ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  // Relies on the starting value 1, so a test in this process that turns logging on has to restore
  // it, as the end of this one does.
  ASSERT_EQ(VMLogout::logSwitch(), 1);
  VMLog("hidden|%1%|", 1);
  VMAssert(false); // returns
  EXPECT_TRUE(lines.empty());

  VMLogout::setLogSwitch(0);
  VMLog("shown|%1%|%2%|", 1, "two");
  // A condition that holds writes nothing, which is why one line is expected in the end.
  VMAssert(true);
  VMLogout::setLogSwitch(1);
  EXPECT_EQ(lines, (std::vector<std::string>{"shown|1|two|"}));
}

TEST(VMLogDeathTest, AssertStopsTheProcessWhenEnabled) {
  // This style runs the statement in a freshly started copy of the test program, which avoids
  // forking a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The switch is set inside the statement, so it changes in the child process only and the parent
  // keeps its value.
  EXPECT_DEATH(
      {
        VMLogout::setLogSwitch(0);
        VMAssert(false);
      },
      "Assertion failure in VMAssert\\(\\), .*VMLog\\.cpp:[0-9]+: condition");
}

TEST(VMLogTest, AppendsToTheLogFile) {
  vmp_test::TempHome home;
  auto& out = VMLogout::sharedInstance();
  // Before a path is set there is nowhere to write, and the call says so by returning false.
  EXPECT_FALSE(out.logout_file("nowhere"));
  out.setLogfilepath(home.file("log.txt"));
  EXPECT_TRUE(out.logout_file("one"));
  EXPECT_TRUE(out.logout_file("二"));
  // The shared instance outlives this test, so it must not go on pointing into the temporary home.
  out.setLogfilepath("");
  // Both lines being present shows that the second call appended to the first, each with its own
  // line end.
  EXPECT_EQ(read_file(home.file("log.txt")), "one\n二\n");
}

} // namespace utility_file_test
