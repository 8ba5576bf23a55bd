// Every picture the application asks its bundle for exists in the built
// resource folder (bin/resources, drawn by vmpictures), decodes, and is not
// one flat colour: no screen shows an empty image view where a picture is
// named. Names are found in the sources (direct VmpImageNamed("...") calls
// and ".png" literals) plus those the code builds at run time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/ui/Image.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(VM_BINARY_DIR) / "bin" / "resources";

// Names put together at run time, which no literal shows whole.
const char* const kBuiltNames[] = {
    // tab bar: name + "@2x" and name + "_h@2x"
    "tabBar_homePage@2x", "tabBar_homePage_h@2x", "tabBar_person@2x", "tabBar_person_h@2x", "tabBar_more@2x",
    "tabBar_more_h@2x",
    // home page bar buttons (normal, highlighted)
    "nav_top_collection", "nav_top_collection_h", "nav_top_download", "nav_top_download_h", "nav_top_history",
    "nav_top_history_h", "nav_top_search", "nav_top_search_h",
    // toasts and empty states, from tables
    "NetworkUnavilable", "IsUsing3GWLAN", "default_noNetwork", "default_noDownload", "default_noComment",
    "default_noCollect", "default_noPlay", "default_noNetwork_Relate", "default_noPlay_Relate",
    // banner placeholder constant
    "scroll_focus_default.png"};

std::string with_type(std::string name) {
  return name.find('.') == std::string::npos ? name + ".png" : name;
}

// Names used by the application's sources, test files excepted.
std::set<std::string> names_in_sources() {
  std::set<std::string> names;
  const std::regex direct(R"re(VmpImageNamed\("([^"]+)"\))re");
  const std::regex png_literal(R"re("([A-Za-z][A-Za-z0-9_@-]*\.png)")re");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VM_SOURCE_DIR) / "src" / "app")) {
    const auto path = entry.path().string();
    if (!entry.is_regular_file() || path.find("_test.") != std::string::npos) continue;
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (s.find("VmpImageNamed") == std::string::npos) continue; // files that show no bundle picture
    for (const auto* re : {&direct, &png_literal}) {
      for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it) names.insert(with_type((*it)[1]));
    }
  }
  for (const char* name : kBuiltNames) names.insert(with_type(name));
  return names;
}

bool flat(const platform::ui::Image& image) {
  const auto first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!(image.pixel(x, y) == first)) return false;
    }
  }
  return true;
}

TEST(BundlePictures, EveryNamedPictureIsDrawnAndDecodes) {
  const auto names = names_in_sources();
  ASSERT_GT(names.size(), 40u); // the scan found the application's pictures
  for (const auto& name : names) {
    const auto path = kResources / name;
    ASSERT_TRUE(fs::exists(path)) << name << " is named by the code but missing from " << kResources;
    const auto image = platform::ui::Image::load(path.string());
    ASSERT_TRUE(image) << name << " does not decode";
    EXPECT_FALSE(image->empty()) << name;
    // One-pixel strips may be flat; anything larger has a drawing in it.
    if (image->width() > 1 && image->height() > 1) {
      EXPECT_FALSE(flat(*image)) << name << " is one flat colour";
    }
  }
}

} // namespace
