// The two HLS checkers share their one rule: a URL suffix and an exact type.
#include "app/Utility/DLActorValidCheckerM3U8.h"
#include "app/Utility/DLActorValidCheckerTS.h"

namespace {

// The size test must come first: for a text shorter than the suffix the subtraction would wrap
// around and compare would throw std::out_of_range.
bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The value must match byte for byte, so "video/mp2t" or a type followed by parameters fails, as
// does an absent header.
bool typeIs(const VmpHttpResponse::Headers& headers, const char* type) {
  auto it = headers.find("Content-Type");
  return it != headers.end() && it->second == type;
}

} // namespace

bool DLActorValidCheckerTS::checkHeaderValid(VmpHttpRequest& request, const VmpHttpResponse::Headers& headers) {
  return endsWith(DLActorValidChecker::requestUrl(request), "ts") && typeIs(headers, "video/MP2T");
}

bool DLActorValidCheckerTS::checkFinishValid(VmpHttpRequest& request) {
  // The base rule runs first, so status and byte count must hold before the URL is looked at. The
  // content type is not tested again here.
  return DLActorValidChecker::checkFinishValid(request) && endsWith(DLActorValidChecker::requestUrl(request), ".ts");
}

bool DLActorValidCheckerM3U8::checkHeaderValid(VmpHttpRequest& request, const VmpHttpResponse::Headers& headers) {
  return endsWith(DLActorValidChecker::requestUrl(request), "m3u8") && typeIs(headers, "application/vnd.apple.mpegurl");
}

bool DLActorValidCheckerM3U8::checkFinishValid(VmpHttpRequest& request) {
  return DLActorValidChecker::checkFinishValid(request) && endsWith(DLActorValidChecker::requestUrl(request), ".m3u8");
}
