#pragma once
// Reply of request key 141: media related to a media.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One related media.
class VmpRelateMedia : public VMEntityBase {
public:
  VM_ENTITY(VmpRelateMedia)
  std::optional<std::string> mediaId;
  std::optional<std::string> name;
  std::optional<std::string> still;  // picture URL
  std::optional<std::string> poster; // picture URL
  std::optional<std::string> releaseDate;
  std::optional<std::string> score;
  std::optional<std::string> director;
  std::optional<std::string> actor;
  std::optional<std::string> category;
  std::optional<std::string> area;
  std::optional<std::string> aword;
  std::optional<std::string> update;
};

class VmpEntityMediaRelate : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityMediaRelate)
  std::optional<std::string> media; // media id
  std::optional<std::string> total;
  VMEntityList<VmpRelateMedia> medias;
};
