/*
 * Runs the path and file-system helpers against real files: each test that touches the disk makes
 * its own TempDir and compares the results with files written or read by other means. Wide paths
 * go into the calls while narrow UTF-8 paths often reach the same file, so a conversion error
 * shows up as a missing file. Within a test the steps build on each other, and the closing
 * directory listings expect exactly the names that the earlier steps left. The HOME test changes
 * the environment of the whole process and puts it back at its end.
 */
#include "kernel/common/VmFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/VmHome.h"
#include "kernel/common/VmTempDir_test.h"

namespace {

using VM::test::read_file;
using VM::test::TempDir;
using VM::test::write_file;

TEST(VmFile, PathSplitting) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* directory;
  };
  // In every row directory + name gives the path back: "/a/b" splits into "/a/" and "b", and
  // "/a/b/" into "/a/b/" and an empty name.
  const Case cases[] = {
      {L"file.ini", L"file.ini", L""},
      {L"/a/b", L"b", L"/a/"},
      {L"/a/b/", L"", L"/a/b/"},
      {L"/", L"", L"/"},
      {L"", L"", L""},
      {L"\u4e2d/\u6587.mp4", L"\u6587.mp4", L"\u4e2d/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name);
    EXPECT_EQ(path_directory(c.path), c.directory);
  }
}

TEST(VmFile, HomeDirectoryFallsBackToDotWhenHomeIsUnset) {
  const char* old = std::getenv("HOME");
  // Copied before the environment changes, because the pointer from getenv may no longer be valid
  // after unsetenv or setenv.
  const std::string saved = old != nullptr ? old : "";
  ::unsetenv("HOME");
  EXPECT_EQ(kernel_home_dir_narrow(), "./Documents");
  EXPECT_EQ(kernel_home_dir(), L"./Documents");
  ::setenv("HOME", "/h/\xE4\xB8\xAD", 1);
  // The bytes E4 B8 AD are the UTF-8 form of U+4E2D, so three narrow characters become one wide
  // character here.
  EXPECT_EQ(kernel_home_dir(), L"/h/\u4e2d/Documents");
  EXPECT_EQ(kernel_home_dir_narrow_from_wide(), "/h/\xE4\xB8\xAD/Documents");
  // Puts HOME back for the tests that run later in this process. The checks above are EXPECT,
  // which goes on after a mismatch, so a failed check still reaches this step.
  if (old != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(VmFile, FileSystemCallsOnWidePaths) {
  TempDir dir;
  // Widens the path byte by byte, which gives the right text only while the temporary path is pure
  // ASCII.
  const std::wstring wdir(dir.path().begin(), dir.path().end());
  const std::wstring file = wdir + L"/\u4e2d.dat"; // a non-ASCII name goes through UTF-8
  const std::wstring sub = dir.wfile("sub");
  // Written under its narrow name; the wide calls below find it only if they convert U+4E2D to
  // these same three bytes.
  write_file(dir.file("\xE4\xB8\xAD.dat"), "12345");

  EXPECT_EQ(file_size(file), 5);
  EXPECT_EQ(file_size_narrow(dir.file("\xE4\xB8\xAD.dat")), 5);
  EXPECT_EQ(file_size(dir.wfile("missing")), -1);
  EXPECT_EQ(is_regular_file(file), 0);
  EXPECT_EQ(is_regular_file_narrow(dir.path()), -1);
  EXPECT_EQ(is_directory(file), -1);
  struct stat st {};
  EXPECT_EQ(stat_path(dir.file("\xE4\xB8\xAD.dat"), st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(access_path(dir.file("\xE4\xB8\xAD.dat"), R_OK), 0);
  EXPECT_EQ(access_path(dir.file("missing"), R_OK), -1);

  EXPECT_EQ(make_directory(sub), 0);
  EXPECT_EQ(is_directory(sub), 0);
  struct stat sub_st {};
  // ASSERT, because the permission check below would otherwise read a record that stat never
  // filled.
  ASSERT_EQ(::stat(dir.file("sub").c_str(), &sub_st), 0);
  EXPECT_EQ(sub_st.st_mode & 0077, 0u);            // private to the owner
  EXPECT_EQ(make_directory(sub), -1);              // exists
  // Belongs right behind the failing call, since any later system call may overwrite errno.
  EXPECT_EQ(errno, EEXIST);                        // errno is left as the system set it
  EXPECT_EQ(make_directory(dir.wfile("x/y")), -1); // no parents are made

  // The target lies in the directory made above, so the rename also moves the file between
  // directories.
  const std::wstring renamed = dir.wfile("sub/moved.dat");
  EXPECT_EQ(file_rename(file, renamed), 0);
  EXPECT_EQ(is_regular_file(file), -1);
  EXPECT_EQ(file_size(renamed), 5);
  // The source is already gone, so this fails; the file under the new name must survive it for the
  // removal that follows.
  EXPECT_EQ(file_rename(file, renamed), -1);
  EXPECT_EQ(file_remove(renamed), 0);
  EXPECT_EQ(file_remove(renamed), -1);
  write_file(dir.file("n"), "x");
  EXPECT_EQ(file_remove_narrow(dir.file("n")), 0);
  EXPECT_EQ(file_remove_narrow(dir.file("n")), -1);
}

TEST(VmFile, FopenWideGivesAnOwnedStream) {
  TempDir dir;
  {
    VM::UniqueFile out = fopen_wide(dir.wfile("s.txt"), L"wb");
    ASSERT_TRUE(out);
    std::fputs("hello", out.get());
  } // closed (and flushed) by the owner
  EXPECT_EQ(read_file(dir.file("s.txt")), "hello");
  VM::UniqueFile in = fopen_wide(dir.wfile("s.txt"), "rb");
  ASSERT_TRUE(in);
  EXPECT_EQ(std::fgetc(in.get()), 'h');
  // The parent folder does not exist, so nothing can be created and the owner comes back holding
  // null.
  EXPECT_FALSE(fopen_wide(dir.wfile("none/s.txt"), "rb"));
}

TEST(VmFile, FileCopyReplacesTheTargetAndKeepsItOnFailure) {
  TempDir dir;
  std::string content;
  // Since 7 is odd, 256 successive bytes take all 256 values, zero included; a copy that stops at
  // a zero byte or alters line ends would show.
  for (int i = 0; i < 100000; ++i)
    content.push_back(static_cast<char>(i * 7));
  write_file(dir.file("src"), content);
  write_file(dir.file("dst"), "old and longer than nothing");

  EXPECT_EQ(file_copy(dir.wfile("src"), dir.wfile("dst")), 0);
  EXPECT_EQ(read_file(dir.file("dst")), content);
  EXPECT_EQ(file_copy(dir.wfile("src"), dir.wfile("fresh")), 0);
  EXPECT_EQ(read_file(dir.file("fresh")), content);
  write_file(dir.file("empty"), "");
  // The target holds 100000 bytes at this point, so a copy that wrote in place without cutting the
  // file would leave old data behind.
  EXPECT_EQ(file_copy(dir.wfile("empty"), dir.wfile("dst")), 0);
  EXPECT_EQ(read_file(dir.file("dst")), "");
  // Works because the content is read in full before the rename replaces the file; opening the
  // target for writing first would empty the source.
  EXPECT_EQ(file_copy(dir.wfile("src"), dir.wfile("src")), 0); // copy onto itself
  EXPECT_EQ(read_file(dir.file("src")), content);

  // Failures: a missing or non-regular source, a target that is a directory
  // or in a missing folder. An existing target is never lost.
  write_file(dir.file("keep"), "precious");
  EXPECT_EQ(file_copy(dir.wfile("missing"), dir.wfile("keep")), -1);
  EXPECT_EQ(file_copy(dir.wfile(""), dir.wfile("keep")), -1);
  EXPECT_EQ(read_file(dir.file("keep")), "precious");
  ASSERT_EQ(::mkdir(dir.file("adir").c_str(), 0700), 0);
  // A file cannot be renamed over a directory, so this copy fails at its last step, when the
  // temporary file may already exist; the listing below checks that it is gone.
  EXPECT_EQ(file_copy(dir.wfile("src"), dir.wfile("adir")), -1);
  EXPECT_EQ(is_directory(dir.wfile("adir")), 0);
  EXPECT_EQ(file_copy(dir.wfile("src"), dir.wfile("nofolder/x")), -1);

  // No temporary file is left behind.
  std::set<std::wstring> names;
  list_directory(std::wstring(dir.path().begin(), dir.path().end()), names);
  EXPECT_EQ(names, (std::set<std::wstring>{L".", L"..", L"adir", L"dst", L"empty", L"fresh",
                                           L"keep", L"src"}));
}

TEST(VmFile, ListDirectoryWithAndWithoutFilter) {
  TempDir dir;
  write_file(dir.file("b.ini"), "");
  write_file(dir.file("a.log"), "");
  ASSERT_EQ(::mkdir(dir.file("c").c_str(), 0700), 0);
  const std::wstring wdir(dir.path().begin(), dir.path().end());

  // The set starts with a name that is not in the directory, to show that the call adds to the set
  // and does not clear it.
  std::set<std::wstring> all{L"kept"};
  EXPECT_EQ(list_directory(wdir, all), 0);
  EXPECT_EQ(all, (std::set<std::wstring>{L".", L"..", L"a.log", L"b.ini", L"c", L"kept"}));

  std::set<std::wstring> files;
  list_directory(wdir, files,
                 [](const VM::DirEntry& e) { return e.type == VM::DirEntryType::kRegular; });
  EXPECT_EQ(files, (std::set<std::wstring>{L"a.log", L"b.ini"}));

  std::set<std::wstring> dirs;
  // The trailing "/" must make no difference. "." and ".." reach the filter as directories, so
  // they pass it along with "c".
  list_directory(wdir + L"/", dirs,
                 [](const VM::DirEntry& e) { return e.type == VM::DirEntryType::kDirectory; });
  EXPECT_EQ(dirs, (std::set<std::wstring>{L".", L"..", L"c"}));

  std::set<std::wstring> none;
  // A missing directory gives 0 just like an empty one; a caller that must tell them apart has to
  // ask is_directory.
  EXPECT_EQ(list_directory(wdir + L"/missing", none), 0);
  EXPECT_TRUE(none.empty());
}

TEST(VmFile, RemoveDirectoryFilesUnlinksFilesOnly) {
  TempDir dir;
  write_file(dir.file("one"), "1");
  write_file(dir.file("two.log"), "2");
  write_file(dir.file("bad\xFF"
                      "name"),
             "3"); // not UTF-8: still removed by its bytes
  ASSERT_EQ(::mkdir(dir.file("keepdir").c_str(), 0700), 0);
  write_file(dir.file("keepdir/inner"), "4");
  const std::wstring wdir(dir.path().begin(), dir.path().end());

  // Both refusals come while all the files exist; the check on "one" further down would notice if
  // an empty argument had deleted anything.
  EXPECT_EQ(remove_directory_files(L"", L"*"), -1);
  EXPECT_EQ(remove_directory_files(wdir + L"/", L""), -1);

  EXPECT_EQ(remove_directory_files(wdir + L"/", L"*.log"), 0);
  EXPECT_EQ(is_regular_file_narrow(dir.file("two.log")), -1);
  EXPECT_EQ(is_regular_file_narrow(dir.file("one")), 0);

  // The pattern matches "keepdir" too, yet the directory stays and the result is still 0, so 0
  // does not mean that the directory is now empty.
  EXPECT_EQ(remove_directory_files(wdir, L"*"), 0); // trailing "/" is added
  std::set<std::wstring> left;
  list_directory(wdir, left);
  // Comparing the whole set also proves that the file with the invalid name is gone, which no wide
  // path could ask for.
  EXPECT_EQ(left, (std::set<std::wstring>{L".", L"..", L"keepdir"}));
  EXPECT_EQ(read_file(dir.file("keepdir/inner")), "4");
  EXPECT_EQ(remove_directory_files(wdir + L"/missing/", L"*"), 0);
}

} // namespace
