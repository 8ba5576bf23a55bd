#pragma once
// The base checker: any headers, no redirects, and a finished download is
// valid when the status is 200 or 206 and the body bytes read equal the
// response's content length.

#include "app/Utility/DLActorChecker.h"

#include <optional>
#include <string>

class DLActorValidChecker : public DLActorChecker {
public:
  bool checkHeaderValid(VmpHttpRequest&, const VmpHttpResponse::Headers&) override { return true; }
  bool checkRedirected(VmpHttpRequest&) override { return false; }
  bool checkFinishValid(VmpHttpRequest& request) override;

  // The item URL the request was made for (its "USERINFO_URL"), else its URL.
  static std::string requestUrl(const VmpHttpRequest& request);
  // Where the request's download lands (a file downloader's final path).
  static std::optional<std::string> destinationPath(const VmpHttpRequest& request);
  // The MD5 of a file as 32 lower-case hexadecimal digits; nullopt when unreadable.
  static std::optional<std::string> md5OfFile(const std::string& path);
};
