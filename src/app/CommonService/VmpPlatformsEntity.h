#pragma once
// Reply of request key 39: the platforms whose accounts can log in.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One platform; type "velmorin" is the service's own account.
class VmpPlatformItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpPlatformItemEntity)
  std::optional<std::string> type;
  std::optional<std::string> name; // display name
  std::optional<std::string> cas;  // address of the platform's login web page
  std::optional<std::string> icon1;
  std::optional<std::string> icon2;
};

class VmpPlatformsEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpPlatformsEntity)
  VMEntityList<VmpPlatformItemEntity> platforms;
};
