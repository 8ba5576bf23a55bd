// Every request key that answers a reply entity, run by vmpapi against
// vmtestbed's web-API stand-in: the tool prints the entity the key's reply
// becomes, which must equal the golden file checked in beside the fixture
// (the list of keys, queries and files is fixtures/webapi/entities.json).

#include "app/Utility/SafeParser.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VM_SOURCE_DIR) / "testbed/vmtestbed/fixtures/webapi";

pf::Value readJsonFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto v = SafeParser::JSONObjectWithString(text.str());
  EXPECT_TRUE(v.has_value()) << path;
  return v.value_or(pf::Value());
}

class WebApiEntitiesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_home = new VM::VmTempDir("vm.entities.");
    s_testbed = new VM::VmTestbed();
  }
  static void TearDownTestSuite() {
    delete s_testbed;
    delete s_home;
    s_testbed = nullptr;
    s_home = nullptr;
  }

  // Runs vmpapi for one row of the manifest; the parsed output or nil.
  static pf::Value runTool(const pf::Value& row) {
    std::vector<std::string> argv{std::string(VM_BINARY_DIR) + "/bin/vmpapi", "--settings",
                                  s_testbed->settings_path().string(), "--home", (s_home->path() / "home").string()};
    if (const auto* url = row["absoluteUrl"].if_string()) argv.insert(argv.end(), {"--absolute", *url});
    if (const auto* post = row["post"].if_dictionary()) {
      for (const auto& [name, value] : *post) argv.insert(argv.end(), {"--post", name + "=" + value.to_string()});
    }
    argv.push_back(std::to_string(row["key"].to_int()));
    if (const auto* query = row["query"].if_dictionary()) {
      for (const auto& [name, value] : *query) argv.push_back(name + "=" + value.to_string());
    }
    const auto result = VM::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    return SafeParser::JSONObjectWithString(result.out).value_or(pf::Value());
  }

  static VM::VmTempDir* s_home;
  static VM::VmTestbed* s_testbed;
};

VM::VmTempDir* WebApiEntitiesTest::s_home = nullptr;
VM::VmTestbed* WebApiEntitiesTest::s_testbed = nullptr;

TEST_F(WebApiEntitiesTest, EveryKeyPrintsItsGoldenEntity) {
  const pf::Value manifest = readJsonFile(kFixtures / "entities.json");
  const auto* rows = manifest["keys"].if_array();
  ASSERT_TRUE(rows && !rows->empty());
  for (const auto& row : *rows) {
    SCOPED_TRACE("key " + std::to_string(row["key"].to_int()));
    const pf::Value printed = runTool(row);
    ASSERT_TRUE(printed.if_dictionary());
    EXPECT_EQ(printed["returnType"], pf::Value(0));
    const pf::Value golden = readJsonFile(kFixtures / row["golden"].to_string());
    EXPECT_EQ(printed["entityClass"], golden["entityClass"]);
    EXPECT_EQ(printed["entity"], golden["entity"]) << SafeParser::stringWithJSONObject(printed["entity"]).value_or("");
  }
}

} // namespace
