/*
 * Tests the flattening of JSON text and the functions that edit description files. Flattening is
 * compared with a second walk built on Poco, so the expected maps are not written by hand. The
 * file tests work in a folder of their own, made before and deleted after each test, and read
 * results back through the flattener.
 */
#include "kernel/Task/VmTaskJson.h"

#include <gtest/gtest.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdio>
#include <filesystem>

#include "foundation/VmUtf.h"

namespace {

// An independent walk of the same JSON, through a different parser.
void walk(const Poco::Dynamic::Var& v, const std::string& path, json_flat_map& out) {
  // Mirrors the path rules of the flattener: no extra dot after the root ".", and "[i]" for
  // elements. Empty containers add nothing, because their loops do not run.
  if (v.type() == typeid(Poco::JSON::Object::Ptr)) {
    auto obj = v.extract<Poco::JSON::Object::Ptr>();
    std::vector<std::string> names;
    obj->getNames(names);
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
      walk(obj->get(n), path + (path == "." ? "" : ".") + n, out);
  } else if (v.type() == typeid(Poco::JSON::Array::Ptr)) {
    auto arr = v.extract<Poco::JSON::Array::Ptr>();
    for (size_t i = 0; i < arr->size(); ++i)
      walk(arr->get(static_cast<unsigned>(i)), path + "[" + std::to_string(i) + "]", out);
  } else if (v.isEmpty()) {
    out.emplace(path, "null");
  } else if (v.isBoolean()) {
    out.emplace(path, v.extract<bool>() ? "true" : "false");
  } else if (v.isString()) {
    out.emplace(path, v.toString());
  } else if (v.isInteger()) {
    // long long holds values past 32 bits, such as the 4294967295 among the test texts.
    out.emplace(path, std::to_string(v.convert<long long>()));
  } else {
    char buf[64];
    // Must be the same format as in the flattener, or equal reals would compare as different text.
    std::snprintf(buf, sizeof buf, "%.16g", v.convert<double>());
    out.emplace(path, buf);
  }
}

TEST(TaskJson, FlattenMatchesIndependentWalk) {
  // Between them the texts cover nulls inside arrays, empty containers, an array as root, negative
  // numbers, reals and an escaped character.
  const char* texts[] = {
      R"({"a":[1,2.5,true,null,"x"]})",
      R"({"resp":"succ","ret":{"mid":"m1","tornum":2,"tors":[{"hashid":"AB","vmp":"x.vmp"},null,{"n":-3}],"r":0.1,"t":0.3333333333333333,"e":{},"f":[]}})",
      R"([{"k":{"deep":[[1,[2]]]}}, "s", -7, 4294967295])",
      R"({"z":1,"a":{"b":{"c":"d"}},"m":"\u00e9"})",
  };
  for (const char* text : texts) {
    json_flat_map ours;
    ASSERT_EQ(json_flatten_text(text, ours), 0) << text;
    Poco::JSON::Parser parser;
    json_flat_map theirs;
    walk(parser.parse(text), ".", theirs);
    EXPECT_EQ(ours, theirs) << text;
  }
}

TEST(TaskJson, FlattenEdges) {
  json_flat_map m;
  EXPECT_EQ(json_flatten_text("{}", m), 0);
  EXPECT_EQ(json_flatten_text("[]", m), 0);
  // Empty containers parse successfully yet yield no entries, so success does not imply a filled
  // map.
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(json_flatten_text("", m), -1);
  EXPECT_EQ(json_flatten_text("{", m), -1);
  ASSERT_EQ(json_flatten_text(R"({"a":-3,"b":0.1,"c":0.3333333333333333})", m), 0);
  EXPECT_EQ(m[".a"], "-3");
  EXPECT_EQ(m[".b"], "0.1");
  EXPECT_EQ(m[".c"], "0.3333333333333333");
}

class TaskJsonFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; leftovers from an earlier run with the
    // same name are removed first.
    m_dir = std::filesystem::temp_directory_path() /
            ("vm_task_json_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::wstring path(const std::string& name) const { return string_to_wstring((m_dir / name).string()); }
  std::filesystem::path m_dir;
};

TEST_F(TaskJsonFiles, WriteInfoThenEpisodesThenCombine) {
  std::wstring a = path("a.json");
  ASSERT_EQ(json_write_task_info(a, "show", "M1", "/save"), 0);
  json_flat_map m;
  ASSERT_EQ(json_flatten_file(a, m), 0);
  EXPECT_EQ(m[".resp"], "succ");
  EXPECT_EQ(m[".ret.filename"], "show");
  EXPECT_EQ(m[".ret.name"], "show");
  EXPECT_EQ(m[".ret.mid"], "M1");
  EXPECT_EQ(m[".ret.path"], "/save");
  EXPECT_EQ(m[".ret.isall"], "0");
  EXPECT_EQ(m[".ret.size"], "0");
  EXPECT_EQ(m[".ret.tornum"], "0");
  EXPECT_EQ(m[".ret.ver"], "0");

  ASSERT_EQ(json_write_task_torrents(a, 0, "H0", "ep0", "100", "vmp://0"), 0);
  // Index 1 is skipped on purpose, to leave a gap for the checks below.
  ASSERT_EQ(json_write_task_torrents(a, 2, "H2", "ep2", "300", "vmp://2"), 0);
  ASSERT_EQ(json_write_task_torrents(a, 2, "H2", "other", "9", "x"), 0); // same hash: unchanged
  // The map must be emptied before each new read, because flattening keeps the values already
  // there and would hide the changed ones.
  m.clear();
  ASSERT_EQ(json_flatten_file(a, m), 0);
  EXPECT_EQ(m[".ret.tornum"], "3");
  EXPECT_EQ(m[".ret.tors[1]"], "null");
  EXPECT_EQ(m[".ret.tors[2].name"], "ep2");
  EXPECT_EQ(m[".ret.tors[2].fsize"], "300");

  std::wstring b = path("b.json");
  ASSERT_EQ(json_write_task_info(b, "old", "M1", "/elsewhere"), 0);
  std::map<int32_t, std::string> entries;
  ASSERT_EQ(json_combine_task_file(a, b, entries, 0), 0);
  // Indexes 0 and 2 only: the null at 1 gives no entry, although tornum is 3.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "100&&vmp://0&&H0&&ep0&&");
  m.clear();
  ASSERT_EQ(json_flatten_file(b, m), 0);
  EXPECT_EQ(m[".ret.name"], "show");
  // With keep_path 0 the name comes from A, but B's own path survives the copy.
  EXPECT_EQ(m[".ret.path"], "/elsewhere");

  ASSERT_EQ(json_file_set_ret_value(b, "active_sub_hash", "AA"), 0);
  m.clear();
  ASSERT_EQ(json_flatten_file(b, m), 0);
  EXPECT_EQ(m[".ret.active_sub_hash"], "AA");
}

// Each function must fail without throwing, both when the file is absent and when its text does
// not parse.
TEST_F(TaskJsonFiles, MissingOrBrokenFilesAnswerMinusOne) {
  std::wstring missing = path("none.json");
  json_flat_map m;
  std::map<int32_t, std::string> entries;
  EXPECT_EQ(json_flatten_file(missing, m), -1);
  EXPECT_EQ(json_file_set_ret_value(missing, "k", "v"), -1);
  EXPECT_EQ(json_write_task_torrents(missing, 0, "H", "n", "1", "u"), -1);
  EXPECT_EQ(json_combine_task_file(missing, missing, entries, 0), -1);
  std::wstring broken = path("broken.json");
  ASSERT_EQ(task_write_text_file(broken, "{"), 0);
  EXPECT_EQ(json_flatten_file(broken, m), -1);
  // The empty key is refused before the file is read, so this would fail on a valid description as
  // well.
  EXPECT_EQ(json_file_set_ret_value(broken, "", "v"), -1);
  EXPECT_EQ(task_read_text_file(broken), "{"); // a failed update leaves the file
}

TEST(TaskJson, NestingPastTheReadersLimitIsNotJson) {
  // 1,100 nested arrays exceed the reader's default depth limit of 1,000, which makes it throw;
  // the parser wrapper turns that into -1. The map stays empty because flattening starts only
  // after a full parse.
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  json_flat_map out;
  EXPECT_EQ(json_flatten_text(deep, out), -1);
  EXPECT_TRUE(out.empty());
}

} // namespace
