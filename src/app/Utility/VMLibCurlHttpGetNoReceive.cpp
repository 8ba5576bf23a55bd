/*
 * Installs a write callback that accepts no bytes, so a reply body is dropped at its first chunk.
 */
#include "app/Utility/VMLibCurlHttpGetNoReceive.h"

namespace {

// The write error this causes is not CURLE_ABORTED_BY_CALLBACK, the one code
// VMLibCurlHttpGet::perform() rejects.
size_t refuseBody(char*, size_t, size_t, void*) { return 0; }

} // namespace

VMLibCurlHttpGetNoReceive::VMLibCurlHttpGetNoReceive(std::string urlText) : m_httpGet(std::move(urlText)) {
  if (m_httpGet.curl() == nullptr) return;
  curl_easy_setopt(m_httpGet.curl(), CURLOPT_WRITEFUNCTION, &refuseBody);
  curl_easy_setopt(m_httpGet.curl(), CURLOPT_WRITEDATA, this);
}
