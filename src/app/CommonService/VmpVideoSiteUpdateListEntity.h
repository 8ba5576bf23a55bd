#pragma once
// Reply of request key 35: update notes of video sites.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The update note of one site.
class VmpVideoSiteUpdateEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteUpdateEntity)
  std::optional<std::string> vid;
  std::optional<std::string> name;
  std::optional<std::string> upinfo;
  std::optional<std::string> uptime;
};

class VmpVideoSiteUpdateListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteUpdateListEntity)
  std::optional<std::string> ts;
  VMEntityList<VmpVideoSiteUpdateEntity> sites;
};
