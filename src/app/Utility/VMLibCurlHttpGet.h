#pragma once
// A blocking GET on one libcurl easy handle of its own: perform() answers
// whether the server said 200. The handle keeps its options between URLs
// (resetURL), so one getter can send many reports in turn. Cookies of the
// shared cookie file whose path is "/" or the URL's own path go with every
// request; proxies from the environment are never used; the client's
// connect-to overrides apply.
//
// Not thread-safe: one thread at a time. No write function is set: used
// alone, the body goes to libcurl's default output (standard output);
// VMLibCurlDownload and VMLibCurlHttpGetNoReceive install their own on curl().

#include "app/Utility/VmpCurlHandles.h"

#include <optional>
#include <string>

class VMLibCurlHttpGet {
public:
  explicit VMLibCurlHttpGet(std::string urlText);
  VMLibCurlHttpGet(const VMLibCurlHttpGet&) = delete;
  VMLibCurlHttpGet& operator=(const VMLibCurlHttpGet&) = delete;

  // True when libcurl did not abort and the status was 200. False without a
  // transfer when the URL text is not a URL.
  bool perform();
  void resetURL(std::string urlText) { m_urlText = std::move(urlText); }

  const std::string& urlText() const { return m_urlText; }
  const std::optional<std::string>& encodeUrl() const { return m_encodeUrl; }
  CURL* curl() const { return m_curl.get(); }

  // The "name=value; " text of the cookies in `cookieFileText` that go to
  // `url` (host match; path "/" or exactly the URL's path).
  static std::string cookieHeaderFor(const std::string& url, const std::string& cookieFileText);

private:
  void initCurlOpt();
  bool encodeURL();
  void setUpProxy();
  void setUpCookie();
  void setUpHttpOpration();

  std::string m_urlText;
  std::optional<std::string> m_encodeUrl;
  VmpCurlEasy m_curl;
  VmpCurlSlist m_connectTo;
  std::string m_cookie;
};
