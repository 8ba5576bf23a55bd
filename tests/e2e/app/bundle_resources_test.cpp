// Every non-picture resource the application looks up in its bundle
// (path_for_resource with a name and a type written in the sources, or
// named by a constant of the same file or its header) is in the built
// resource folder and reads as what it is: a property list that parses, an
// MP3 track that ffprobe decodes. A missing one failed silently at run time:
// no cache rules on a first start, no background keep-alive.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testbed/support/VmRunCommand.h"
#include "platform/PropertyList.h"
#include "vm_test_dirs.h"

// Named, not anonymous: the unity batch puts this file beside the pictures' test,
// whose helpers have the same names.
namespace bundle_resources_test {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(VM_BINARY_DIR) / "bin" / "resources";

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "kName" = "text" constants of a source file and of its header.
std::map<std::string, std::string> constants(const fs::path& source) {
  std::map<std::string, std::string> out;
  const std::regex constant(R"re((k[A-Za-z0-9_]+)\s*=\s*"([^"]*)")re");
  auto header = source;
  header.replace_extension(".h");
  for (const auto& file : {source, header}) {
    const std::string s = read(file);
    for (std::sregex_iterator it(s.begin(), s.end(), constant), end; it != end; ++it) out[(*it)[1]] = (*it)[2];
  }
  return out;
}

// "name.type" of every lookup whose two arguments are literals or constants.
std::set<std::string> resources_in_sources() {
  std::set<std::string> names;
  const std::regex lookup(R"re(path_for_resource\(\s*("[^"]*"|[A-Za-z_:]+)\s*,\s*("[^"]*"|[A-Za-z_:]+)\s*\))re");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VM_SOURCE_DIR) / "src" / "app")) {
    const auto path = entry.path().string();
    if (!entry.is_regular_file() || path.find("_test.") != std::string::npos) continue;
    if (entry.path().extension() != ".cpp") continue;
    const std::string s = read(entry.path());
    if (s.find("path_for_resource") == std::string::npos) continue;
    const auto known = constants(entry.path());
    auto resolve = [&](std::string arg, bool& ok) -> std::string {
      if (arg.front() == '"') return arg.substr(1, arg.size() - 2);
      if (const auto colons = arg.rfind("::"); colons != std::string::npos) arg = arg.substr(colons + 2);
      const auto it = known.find(arg);
      ok = ok && it != known.end();
      return it == known.end() ? std::string() : it->second;
    };
    for (std::sregex_iterator it(s.begin(), s.end(), lookup), end; it != end; ++it) {
      bool ok = true;
      const std::string name = resolve((*it)[1], ok);
      const std::string type = resolve((*it)[2], ok);
      if (ok) names.insert(type.empty() ? name : name + "." + type); // else a picture built at run time
    }
  }
  return names;
}

TEST(BundleResources, EveryLookedUpResourceShipsAndReads) {
  const auto names = resources_in_sources();
  ASSERT_GE(names.size(), 3u) << "the scan found the application's resource lookups";
  for (const auto& name : names) {
    const auto path = kResources / name;
    ASSERT_TRUE(fs::exists(path)) << name << " is looked up by the code but missing from " << kResources;
    const auto type = path.extension().string();
    if (type == ".plist") {
      std::string error;
      const auto list = platform::foundation::PropertyList::read_file(path.string(), &error);
      ASSERT_TRUE(list) << name << ": " << error;
      EXPECT_TRUE(list->if_dictionary()) << name;
    } else if (type == ".mp3") {
      const auto probe = VM::run_command({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=codec_name:format=duration", "-of", "default=nw=1", path.string()});
      ASSERT_EQ(probe.exit_code, 0) << name;
      EXPECT_NE(probe.out.find("codec_name=mp3"), std::string::npos) << probe.out;
      const auto at = probe.out.find("duration=");
      ASSERT_NE(at, std::string::npos) << probe.out;
      EXPECT_GT(std::stod(probe.out.substr(at + 9)), 0.5) << probe.out;
    } else {
      ADD_FAILURE() << name << ": no reading check for this type";
    }
  }
}

} // namespace bundle_resources_test
