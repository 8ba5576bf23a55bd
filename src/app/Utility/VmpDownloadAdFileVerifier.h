#pragma once
// The ad-material cache's checker: beyond the base rule, a material that has
// a checksum must have that MD5, or its file is deleted and the download is
// invalid; a material without a checksum passes.

#include "app/Utility/DLActorValidChecker.h"

#include <map>
#include <mutex>
#include <string>

class VmpDownloadAdFileVerifier : public DLActorValidChecker {
public:
  // URL text -> 32 lower-case hexadecimal digits.
  void setMaterialMD5(std::map<std::string, std::string> md5);
  std::map<std::string, std::string> materialMD5() const;
  bool checkFinishValid(VmpHttpRequest& request) override;

private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_materialMD5; // guarded by m_mutex
};
