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

namespace {

// The URL `url` holds, as text.
std::optional<std::string> urlText(CURLU* url) {
  char* out = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string result(out);
  curl_free(out);
  return result;
}

} // namespace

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
  return urlText(url.get());
}

std::optional<std::string> vmpResolveUrl(std::string_view base, std::string_view reference) {
  if (base.empty() || reference.empty()) return std::nullopt;
  vmpCurlGlobalInit();
  VmpCurlUrl url(curl_url());
  if (!url) return std::nullopt;
  const std::string ownedBase(base);
  const std::string ownedReference(reference);
  // Setting a URL on a handle that holds one resolves it as a relative reference.
  if (curl_url_set(url.get(), CURLUPART_URL, ownedBase.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, ownedReference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return urlText(url.get());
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
