#include "app/Utility/DLActorValidCheckerMatrial.h"

#include <filesystem>

void DLActorValidCheckerMatrial::setActorCheckMatrialMD5(std::map<std::string, std::string> md5) {
  std::lock_guard lock(m_mutex);
  m_md5 = std::move(md5);
}

bool DLActorValidCheckerMatrial::checkFinishValid(VmpHttpRequest& request) {
  if (!DLActorValidChecker::checkFinishValid(request)) return false;
  const auto path = destinationPath(request);
  // A request that is no file download has no file to sum: invalid, rather
  // than a read through an absent path.
  if (!path) return false;
  std::string expected;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_md5.find(requestUrl(request));
    if (it != m_md5.end()) expected = it->second;
  }
  if (!expected.empty() && md5OfFile(*path) == expected) return true;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  return false;
}
