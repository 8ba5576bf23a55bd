#pragma once
// Reply of request keys 33 and 34: all video sites, or those a site search
// found.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpSubscribeEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpVideoSiteListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteListEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> total;
  VMEntityList<VmpSubscribeEntity> sites;
  std::optional<std::string> ts;
};
