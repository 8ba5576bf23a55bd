#pragma once
// Reply of request key 28: short-video search results. A result's "mpurls"
// object is not kept.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One short-video result.
class VMSeachResultVideoItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSeachResultVideoItemEntity)
  std::optional<std::string> id; // video id
  std::optional<std::string> name;
  std::optional<std::string> poster;
  std::optional<std::string> still;
  std::optional<std::string> duration;
  std::optional<std::string> aword;
  std::optional<std::string> publish;
  std::optional<std::string> vv; // view count text
  std::optional<std::string> itemTemplate;
};

class VMSeachResultVideoEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSeachResultVideoEntity)
  std::optional<std::string> total;
  VMEntityList<VMSeachResultVideoItemEntity> videos;
};
