#pragma once
// A blocking GET that takes no body: the first body bytes end the transfer
// (libcurl's write error), and perform() still answers whether the status
// was 200. Reports need only to arrive. Not thread-safe.

#include "app/Utility/VMLibCurlHttpGet.h"

class VMLibCurlHttpGetNoReceive {
public:
  explicit VMLibCurlHttpGetNoReceive(std::string urlText);

  bool perform() { return m_httpGet.perform(); }
  void resetURL(std::string urlText) { m_httpGet.resetURL(std::move(urlText)); }

private:
  VMLibCurlHttpGet m_httpGet;
};
