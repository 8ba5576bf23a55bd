/*
 * Runs FileManager against real files in a temporary folder that the fixture creates before a test
 * and deletes after it. One test carries a small tree through creation, inspection, copying,
 * moving and removal, each step building on the one before. The other runs a table of operations
 * that must fail and checks that each one returns false with a message.
 */
#include "platform/FileManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    m_root = (fs::temp_directory_path() / ("fm-test-" + std::to_string(::getpid()))).string();
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }
  std::string at(const std::string& rel) const { return m_root + "/" + rel; }
  FileManager& fm = FileManager::default_manager();
  std::string m_root;
};

TEST_F(FileManagerTest, TreeOperationsAndTheirResults) {
  ASSERT_TRUE(fm.create_directory(at("a/b/c"), Intermediates::kCreate));
  ASSERT_TRUE(fm.write_atomically(at("a/one.txt"), std::string_view("12345")));
  ASSERT_TRUE(fm.write_atomically(at("a/b/c/two.bin"), Data(1000, 7)));
  bool is_dir = false;
  EXPECT_TRUE(fm.file_exists(at("a/b"), &is_dir));
  EXPECT_TRUE(is_dir);
  EXPECT_EQ(fm.contents_of_directory(at("a")), (std::vector<std::string>{"b", "one.txt"}));
  EXPECT_EQ(fm.subpaths(at("a")), (std::vector<std::string>{"b", "b/c", "b/c/two.bin", "one.txt"}));
  // 5 bytes of text plus 1000 bytes of binary data; folders add nothing.
  EXPECT_EQ(fm.size_of_item(at("a")), 1005u);
  EXPECT_EQ(fm.attributes(at("a/one.txt"))->size, 5u);
  EXPECT_EQ(fm.attributes(at("a/b"))->type, FileAttributes::Type::kDirectory);

  // A half second is exact in binary, so the date survives the split into seconds and nanoseconds
  // (500000000) unchanged.
  ASSERT_TRUE(fm.set_modification_date(at("a/one.txt"), Date{1420070400.5}));
  EXPECT_DOUBLE_EQ(fm.attributes(at("a/one.txt"))->modification_date.seconds_since_1970, 1420070400.5);

  ASSERT_TRUE(fm.copy_item(at("a"), at("copy")));
  // The same total shows that the nested file was copied too.
  EXPECT_EQ(fm.size_of_item(at("copy")), 1005u);
  ASSERT_TRUE(fm.move_item(at("copy"), at("moved")));
  EXPECT_FALSE(fm.file_exists(at("copy")));
  EXPECT_EQ(*fm.contents_at_path(at("moved/one.txt")), (Data{'1', '2', '3', '4', '5'}));
  ASSERT_TRUE(fm.remove_item(at("moved")));
  EXPECT_FALSE(fm.file_exists(at("moved")));
  EXPECT_GT(*fm.free_space(m_root), 0u);
}

TEST_F(FileManagerTest, FailuresAreReportedNotThrown) {
  fm.write_atomically(at("file"), std::string_view("x"));
  fm.create_directory(at("dir"), Intermediates::kCreate);
  // Each op returns whether it succeeded; the ones yielding an optional are reduced to has_value
  // so that they fit the same table.
  struct Case {
    const char* name;
    std::function<bool(std::string*)> op;
  };
  const std::vector<Case> cases = {
      {"move onto an existing item", [&](std::string* e) { return fm.move_item(at("file"), at("dir"), e); }},
      {"copy onto an existing item", [&](std::string* e) { return fm.copy_item(at("dir"), at("file"), e); }},
      {"move a missing item", [&](std::string* e) { return fm.move_item(at("nope"), at("x"), e); }},
      {"remove a missing item", [&](std::string* e) { return fm.remove_item(at("nope"), e); }},
      {"create without parent", [&](std::string* e) { return fm.create_directory(at("p/q"), Intermediates::kRequireParent, e); }},
      {"create over a file", [&](std::string* e) { return fm.create_directory(at("file"), Intermediates::kCreate, e); }},
      {"write into a missing folder", [&](std::string* e) { return fm.write_atomically(at("nope/f"), std::string_view("x"), e); }},
      {"list a file", [&](std::string* e) { return fm.contents_of_directory(at("file"), e).has_value(); }},
      {"read a folder", [&](std::string* e) { return fm.contents_at_path(at("dir"), e).has_value(); }},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases share the same two expectations.
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(c.op(&error));
    EXPECT_FALSE(error.empty());
  }
  // The refused moves, copies and folder creation must have left the existing file's content
  // alone.
  EXPECT_EQ(*fm.contents_at_path(at("file")), (Data{'x'}));
}

} // namespace
} // namespace platform::foundation
