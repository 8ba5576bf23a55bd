#pragma once
// Checker of downloaded materials: beyond the base rule, the MD5 of the file
// at the destination must equal the checksum given for the URL; a file
// without a checksum, or with another one, is deleted and invalid.

#include "app/Utility/DLActorValidChecker.h"

#include <map>
#include <mutex>
#include <string>

class DLActorValidCheckerMatrial : public DLActorValidChecker {
public:
  // URL text -> 32 lower-case hexadecimal digits.
  void setActorCheckMatrialMD5(std::map<std::string, std::string> md5);
  bool checkFinishValid(VmpHttpRequest& request) override;

private:
  std::mutex m_mutex;
  std::map<std::string, std::string> m_md5; // guarded by m_mutex
};
