#pragma once
// Reply of request key 27: long-video search results.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One long-video result.
class VMSearchResultMediaItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSearchResultMediaItemEntity)
  std::optional<std::string> id; // media id
  std::optional<std::string> name;
  std::optional<std::string> still;  // landscape picture
  std::optional<std::string> poster; // portrait picture
  std::optional<std::string> publish;
  std::optional<std::string> score;
  std::optional<std::string> director;
  std::optional<std::string> actor;
  std::optional<std::string> category;
  std::optional<std::string> area;
  std::optional<std::string> aword;
  std::optional<std::string> update;
};

class VMSeachResultMediaEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSeachResultMediaEntity)
  std::optional<std::string> total; // number of results on the server
  VMEntityList<VMSearchResultMediaItemEntity> medias;
};
