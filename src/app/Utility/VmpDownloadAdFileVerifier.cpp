/*
 * Adds an MD5 check to the base checker's verdict, looking up the expected sum by the request's
 * URL.
 */
#include "app/Utility/VmpDownloadAdFileVerifier.h"

#include <filesystem>

void VmpDownloadAdFileVerifier::setMaterialMD5(std::map<std::string, std::string> md5) {
  std::lock_guard lock(m_mutex);
  m_materialMD5 = std::move(md5);
}

std::map<std::string, std::string> VmpDownloadAdFileVerifier::materialMD5() const {
  std::lock_guard lock(m_mutex);
  return m_materialMD5;
}

bool VmpDownloadAdFileVerifier::checkFinishValid(VmpHttpRequest& request) {
  if (!DLActorValidChecker::checkFinishValid(request)) return false;
  // Copied out under the lock, so that hashing the file does not hold up setMaterialMD5().
  std::string expected;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_materialMD5.find(requestUrl(request));
    if (it == m_materialMD5.end()) return true;
    expected = it->second;
  }
  const auto path = destinationPath(request);
  // Without a destination path the check fails too, with nothing to delete.
  if (path && md5OfFile(*path) == expected) return true;
  if (path) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
  return false;
}
