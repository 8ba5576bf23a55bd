/*
 * Runs a GET on one reusable easy handle and builds the Cookie header itself from the shared
 * cookie file. The constructor sets the options that hold for the handle's lifetime; perform()
 * sets the URL, proxy, cookies and method again before each transfer. Texts and lists given to
 * libcurl are kept in members, so they outlive the calls that set them.
 */
#include "app/Utility/VMLibCurlHttpGet.h"

#include "app/Utility/VmpHttpRequestPerformer.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string urlPart(const std::string& url, CURLUPart part) {
  VmpCurlUrl handle(curl_url());
  // Without this flag a scheme that libcurl does not support would fail to parse and give an empty
  // part.
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* out = nullptr;
  if (curl_url_get(handle.get(), part, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string text(out);
  // The text was allocated by libcurl, so it must go back through curl_free.
  curl_free(out);
  return text;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t'))
    fields.push_back(field);
  return fields;
}

} // namespace

VMLibCurlHttpGet::VMLibCurlHttpGet(std::string urlText) : m_urlText(std::move(urlText)) {
  initCurlOpt();
}

void VMLibCurlHttpGet::initCurlOpt() {
  m_curl = vmpCurlEasyInit();
  if (!m_curl) return;
  curl_easy_setopt(m_curl.get(), CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(m_curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl.get(), CURLOPT_USERAGENT, vmpCurlUserAgent());
}

bool VMLibCurlHttpGet::perform() {
  // encodeURL() has to succeed first, because setUpCookie() dereferences m_encodeUrl.
  if (!m_curl || !encodeURL()) return false;
  setUpProxy();
  setUpCookie();
  setUpHttpOpration();
  const CURLcode code = curl_easy_perform(m_curl.get());
  long status = 0;
  curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // A write error is let through on purpose of the status: a getter that refuses the body still
  // succeeds on 200. With no response at all the status stays 0, so the answer is false.
  return code != CURLE_ABORTED_BY_CALLBACK && status == 200;
}

bool VMLibCurlHttpGet::encodeURL() {
  m_encodeUrl = vmpAbsoluteUrl(m_urlText);
  if (!m_encodeUrl) return false;
  curl_easy_setopt(m_curl.get(), CURLOPT_URL, m_encodeUrl->c_str());
  return true;
}

void VMLibCurlHttpGet::setUpProxy() {
  const auto proxy = VmpHttpRequestPerformer::systemProxy();
  // Set even when no proxy is enabled, since an unset option would let libcurl take one from
  // environment variables.
  curl_easy_setopt(m_curl.get(), CURLOPT_PROXY, proxy.enabled ? proxy.host.c_str() : "");
  curl_easy_setopt(m_curl.get(), CURLOPT_PROXYPORT,
                   proxy.enabled ? static_cast<long>(proxy.port) : 0L);
  // libcurl stores the list pointer without copying the list, so the member must hold it until the
  // transfer is over.
  m_connectTo = vmpCurlSlist(VmpHttpRequestPerformer::connectTo());
  curl_easy_setopt(m_curl.get(), CURLOPT_CONNECT_TO, m_connectTo.get());
}

void VMLibCurlHttpGet::setUpCookie() {
  std::ifstream in(VmpHttpRequestPerformer::cookieFilePath(), std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  m_cookie = cookieHeaderFor(*m_encodeUrl, text.str());
  curl_easy_setopt(m_curl.get(), CURLOPT_COOKIE, m_cookie.c_str());
}

void VMLibCurlHttpGet::setUpHttpOpration() {
  curl_easy_setopt(m_curl.get(), CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(m_curl.get(), CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(m_curl.get(), CURLOPT_HTTPGET, 1L);
}

std::string VMLibCurlHttpGet::cookieHeaderFor(const std::string& url,
                                              const std::string& cookieFileText) {
  const std::string host = urlPart(url, CURLUPART_HOST);
  const std::string path = urlPart(url, CURLUPART_PATH);
  // A URL without a host would take every cookie stored without a domain.
  if (host.empty()) return {};
  std::string header;
  for (const auto& line : VmpHttpRequestPerformer::cookieLines(cookieFileText)) {
    std::string text = line;
    // This prefix marks an HttpOnly cookie, not a comment. Left in place, its ten characters would
    // become part of the domain and no host would match.
    if (text.rfind("#HttpOnly_", 0) == 0) text.erase(0, 10);
    const auto f = splitTabs(text);
    // A damaged line of fewer than seven fields would be read past its end.
    if (f.size() < 7) continue;
    std::string domain = f[0];
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    // The dot check stops matches inside a label. For domain "example.com" (11 characters), host
    // "stats.example.com" (17) matches from index 6 with a dot at 5, while "badexample.com" (14)
    // has "d" at index 2 and is refused.
    const bool hostMatches =
        host == domain || (host.size() > domain.size() &&
                           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == '.');
    if (!hostMatches) continue;
    if (f[2] != "/" && f[2] != path) continue;
    header += f[5] + "=" + f[6] + "; ";
  }
  return header;
}
