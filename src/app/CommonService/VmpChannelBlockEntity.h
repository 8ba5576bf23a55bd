#pragma once
// Reply of request keys 116 and 117: a multi-section video page.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

// One section; `sectionTemplate` decides the picture kind of its cells.
class VmpChannelBlockListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpChannelBlockListEntity)
  std::optional<std::string> sectionId;
  std::optional<std::string> sectionName; // the section header's title
  std::optional<std::string> sectionTemplate;
  VMEntityList<VmpMediaItemEntity> contents;
};

class VmpChannelBlockEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpChannelBlockEntity)
  std::optional<std::string> total;
  VMEntityList<VmpChannelBlockListEntity> blocks;
};
