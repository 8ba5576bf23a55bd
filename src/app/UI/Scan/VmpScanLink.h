#pragma once
// What a scanned share code names. Accepted codes begin, exactly, with
// "http://" and one of the service's three share hosts (settings
// "share_mobile_host", "share_web_host" and "share_pc_host", the last the
// old desktop client's). The ids come from the query keys "mid" (a media),
// "vid" (a short video) and "pos" (the position handed on), percent-decoded;
// an old desktop link also names the media by its last path segment
// ("/123" or "/m-123.e-4", the episode 4 as the position). An old link
// whose path names nothing keeps what its query keys name. Pure; any thread.

#include <array>
#include <optional>
#include <string>

struct VmpScanTarget {
  std::string mediaId;
  std::string videoId;
  std::string position;
};

// The three accepted prefixes, from the settings.
std::array<std::string, 3> VmpScanPrefixes();
// Nothing for a text that is not an accepted address.
std::optional<VmpScanTarget> VmpParseScanLink(const std::string& text, const std::array<std::string, 3>& prefixes);
