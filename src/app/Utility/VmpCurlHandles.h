#pragma once
// RAII owners for the libcurl handles the HTTP client uses, and the few
// libcurl helpers every part of the client shares. Each owner frees its
// handle with the matching libcurl call; none is copyable.

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VmpCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct VmpCurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct VmpCurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct VmpCurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct VmpCurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct VmpFileDeleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using VmpCurlEasy = std::unique_ptr<CURL, VmpCurlEasyDeleter>;
using VmpCurlMulti = std::unique_ptr<CURLM, VmpCurlMultiDeleter>;
using VmpCurlSlist = std::unique_ptr<curl_slist, VmpCurlSlistDeleter>;
using VmpCurlMime = std::unique_ptr<curl_mime, VmpCurlMimeDeleter>;
using VmpCurlUrl = std::unique_ptr<CURLU, VmpCurlUrlDeleter>;
using VmpFile = std::unique_ptr<std::FILE, VmpFileDeleter>;

// libcurl's process-wide initialisation, done once before the first handle.
void vmpCurlGlobalInit();

// A new easy handle (after vmpCurlGlobalInit); empty when libcurl refuses.
VmpCurlEasy vmpCurlEasyInit();

// The absolute form of a URL text with a scheme and a host, or nullopt when
// the text is empty or not such a URL.
std::optional<std::string> vmpAbsoluteUrl(std::string_view text);

// `reference` resolved against the absolute URL `base`, the way a redirect's
// target is (an absolute reference stands alone); nullopt when either is unusable.
std::optional<std::string> vmpResolveUrl(std::string_view base, std::string_view reference);

// Appends every text to a new list; empty input gives an empty owner.
VmpCurlSlist vmpCurlSlist(const std::vector<std::string>& lines);

// The text of curl_version(), sent as the User-Agent.
const char* vmpCurlUserAgent();
