/*
 * Stores and reads back a single value in a property list, with both directions building their
 * path through the same check, so a suffix refused for writing is refused for reading too.
 */
#include "app/Utility/VMUtility_Plist.h"

#include "app/Utility/VMLog.h"
#include "app/Utility/VMUtility_File.h"
#include "platform/PropertyList.h"

#include <filesystem>

namespace {

std::optional<std::string> path_for(const std::string& suffix) {
  // The leading "/" is required because the suffix is appended to the folder with no separator.
  if (suffix.empty() || suffix.front() != '/' || suffix.find('\0') != std::string::npos) return std::nullopt;
  // Whole path components are compared, so "/a..b.plist" passes while "/x/../y" is refused.
  for (const auto& part : std::filesystem::path(suffix)) {
    if (part == "..") return std::nullopt;
  }
  return VMUtility_File::iOSDocumentDirectory() + suffix;
}

} // namespace

bool VMUtility_Plist::setTaskNumPlistdata(const std::string& suffix, const pf::Value& value) {
  const auto path = path_for(suffix);
  if (!path) return false;
  const pf::Value dict(pf::Dictionary{{"TaskNum", value}});
  VMLog("task number plist|%1%|", dict.description());
  return pf::PropertyList::write_file(*path, dict);
}

std::optional<pf::Value> VMUtility_Plist::getTaskNumPlistdata(const std::string& suffix) {
  const auto path = path_for(suffix);
  if (!path) return std::nullopt;
  const auto root = pf::PropertyList::read_file(*path);
  if (!root || !root->if_dictionary()) return std::nullopt;
  // The reference points into root, which stays alive until the return has copied the value.
  const pf::Value& value = (*root)["TaskNum"];
  if (value.is_nil()) return std::nullopt;
  return value;
}
