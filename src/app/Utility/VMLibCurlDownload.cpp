/*
 * Routes the body of a libcurl transfer into a string through a write callback on the getter's
 * handle.
 */
#include "app/Utility/VMLibCurlDownload.h"

namespace {

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<VMLibCurlDownload*>(user)->writeData(std::string_view(data, size * count));
  // Any count other than the one handed over would make libcurl end the transfer with a write
  // error.
  return size * count;
}

} // namespace

VMLibCurlDownload::VMLibCurlDownload(std::string urlText) : m_httpGet(std::move(urlText)) {
  if (m_httpGet.curl() == nullptr) return;
  curl_easy_setopt(m_httpGet.curl(), CURLOPT_WRITEFUNCTION, &collect);
  // libcurl keeps this raw address, so the object must stay where it was constructed.
  curl_easy_setopt(m_httpGet.curl(), CURLOPT_WRITEDATA, this);
}

void VMLibCurlDownload::resetURL(std::string urlText) {
  m_receivedData.clear();
  m_httpGet.resetURL(std::move(urlText));
}
