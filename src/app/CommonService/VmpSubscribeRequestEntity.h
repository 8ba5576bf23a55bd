#pragma once
// Reply of request key 31: recommended video sites.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpSubscribeEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpSubscribeRequestEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpSubscribeRequestEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> location;
  std::optional<std::string> total;
  VMEntityList<VmpSubscribeEntity> sites;
  std::optional<std::string> ts;
};
