/*
 * Turns the text of a scanned code into the ids it names, or into nothing when no share prefix
 * fits. The query keys are read first for every accepted link; for the third prefix, the old
 * desktop one, a match at the end of the text then replaces the media id, and the position too if
 * an episode is given.
 */
#include "app/UI/Scan/VmpScanLink.h"

#include "app/Utility/VMLoginUtility.h"
#include "foundation/VmSettings.h"

#include <regex>

std::array<std::string, 3> VmpScanPrefixes() {
  return {"http://" + VM::setting_string("share_mobile_host"), "http://" + VM::setting_string("share_web_host"),
          "http://" + VM::setting_string("share_pc_host")};
}

namespace {

std::string trimSlashes(const std::string& s) {
  const auto first = s.find_first_not_of('/');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of('/') - first + 1);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return prefix.size() > 7 && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::optional<VmpScanTarget> VmpParseScanLink(const std::string& text, const std::array<std::string, 3>& prefixes) {
  bool accepted = false;
  for (const auto& p : prefixes) accepted = accepted || startsWith(text, p);
  if (!accepted) return std::nullopt;
  VmpScanTarget target;
  target.mediaId = VMLoginUtility::getStringFromUrl(text, "mid").value_or("");
  target.videoId = VMLoginUtility::getStringFromUrl(text, "vid").value_or("");
  target.position = VMLoginUtility::getStringFromUrl(text, "pos").value_or("");
  if (!startsWith(text, prefixes[2])) return target;
  // Old desktop links: the path's last segment names the media (and episode).
  const std::string path = text.substr(prefixes[2].size());
  if (path.find('/') == std::string::npos) return target; // fewer than two path components
  static const std::regex kPattern(R"(/\d*/?$|/m-\d*\.e-\d*/?$)", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(text, m, kPattern)) return target; // names nothing: the query keys stand
  const std::string tail = m.str().substr(1);
  const auto episode = tail.find(".e-");
  if (episode != std::string::npos) {
    // For "/m-123.e-4/" tail is "m-123.e-4/" and episode is 5: substr(2, 3) gives "123", and the
    // "4/" after ".e-" loses its slash.
    target.mediaId = tail.size() > 2 ? tail.substr(2, episode - 2) : std::string();
    target.position = trimSlashes(tail.substr(episode + 3));
  } else {
    target.mediaId = trimSlashes(tail);
  }
  return target;
}
