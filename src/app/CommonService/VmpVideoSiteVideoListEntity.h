#pragma once
// Reply of request key 36: the videos of a video site.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One video of a site; every setter is an empty-text setter.
class VmpVideoSiteVideoEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteVideoEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> vid;
  std::optional<std::string> name;
  std::optional<std::string> vtemplate;
  std::optional<std::string> still;
  std::optional<std::string> poster;
  std::optional<std::string> vv;
  std::optional<std::string> uptime;
};

class VmpVideoSiteVideoListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteVideoListEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> total;
  VMEntityList<VmpVideoSiteVideoEntity> infos;
};
