#include "app/Utility/VmpCurlHandles.h"

#include <mutex>

void vmpCurlGlobalInit() {
  static std::once_flag s_once;
  std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// libcurl starts OpenSSL, which registers its own teardown with atexit, and
// exit handlers run in the reverse order of registration. Initialised before
// main, that teardown runs after the destructors of the singletons made later
// and after the joins of the worker threads they own, so each worker's
// OpenSSL thread state is still freed when it ends. Initialised lazily from a
// worker instead, OpenSSL was torn down first and that state leaked.
[[maybe_unused]] const bool s_curlReadyBeforeMain = (vmpCurlGlobalInit(), true);

} // namespace

VmpCurlEasy vmpCurlEasyInit() {
  vmpCurlGlobalInit();
  return VmpCurlEasy(curl_easy_init());
}

std::optional<std::string> vmpAbsoluteUrl(std::string_view text) {
  if (text.empty()) return std::nullopt;
  vmpCurlGlobalInit();
  VmpCurlUrl url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  // Spaces and other unsafe bytes are kept as the caller wrote them (as the
  // platform's URL parser would refuse or keep them); only the shape is checked.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string result(out);
  curl_free(out);
  return result;
}

VmpCurlSlist vmpCurlSlist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  return VmpCurlSlist(list);
}

const char* vmpCurlUserAgent() {
  // curl_version() rebuilds its text in one static buffer on every call, so
  // transfers starting on several threads wrote it at once (and could send a
  // half-written agent). Built once here and never destroyed: transfers on
  // the global queues' workers may still be running while the process exits.
  static const std::string* const s_agent = new std::string(curl_version());
  return s_agent->c_str();
}
