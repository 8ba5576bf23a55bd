#pragma once
// A blocking GET whose body is collected in memory. Not thread-safe.

#include "app/Utility/VMLibCurlHttpGet.h"

#include <string>

class VMLibCurlDownload {
public:
  explicit VMLibCurlDownload(std::string urlText);

  bool perform() { return m_httpGet.perform(); }
  // Empties the body, then points the getter at `urlText`.
  void resetURL(std::string urlText);
  const std::string& receivedData() const { return m_receivedData; }
  void writeData(std::string_view data) { m_receivedData.append(data); }

private:
  VMLibCurlHttpGet m_httpGet;
  std::string m_receivedData;
};
