#pragma once
// Reply of request key 17: which followed media have something new. The
// favourites update check marks an item whose `update` is not "0" and keeps
// `ts` as its last update time.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The update state of one media.
class VmpMediaUpdateInfoItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaUpdateInfoItemEntity)
  std::optional<std::string> mid; // media id
  std::optional<std::string> name;
  std::optional<std::string> uptime;
  std::optional<std::string> update; // "0" when nothing new
  std::optional<std::string> isend;
};

class VmpMediaUpdateInfoEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaUpdateInfoEntity)
  std::optional<std::string> ts; // time stamp of this answer
  VMEntityList<VmpMediaUpdateInfoItemEntity> medias;
};
