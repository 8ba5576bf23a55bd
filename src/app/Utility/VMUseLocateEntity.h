#pragma once
// Reply of request key 1: the client configuration kept under "uc",
// "playRate" and "downloadRate".

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMUseLocateEntity : public VMEntityBase {
public:
  VM_ENTITY(VMUseLocateEntity)
  std::optional<std::string> uc;   // user-location code, later sent as the common parameter "uc"
  std::optional<std::string> play; // default clarity code for playing
  std::optional<std::string> download; // default clarity code for downloading
};
