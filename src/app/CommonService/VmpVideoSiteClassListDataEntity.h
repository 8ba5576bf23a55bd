#pragma once
// Reply of request key 32: the classes (kinds) of video sites.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One class of sites.
class VmpVideoSiteClassListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteClassListEntity)
  std::optional<std::string> vid;
  std::optional<std::string> name;
};

class VmpVideoSiteClassListDataEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteClassListDataEntity)
  std::optional<std::string> selected; // the class shown first
  VMEntityList<VmpVideoSiteClassListEntity> classes;
};
