#pragma once
// Reply of request key 38: the sub-channels of a video site.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One sub-channel; both setters are empty-text setters.
class VmpVideoSiteSubChannelEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteSubChannelEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> vid;
  std::optional<std::string> name;
};

class VmpVideoSiteSubChannelListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpVideoSiteSubChannelListEntity)
  VMEntityList<VmpVideoSiteSubChannelEntity> channels;
};
