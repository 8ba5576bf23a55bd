#pragma once
// Reply of request key 5: a media-topic album page; the topic page shows
// `brief` and pages by `total`.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMMediaAlbumDetailListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMMediaAlbumDetailListEntity)
  std::optional<std::string> sid;
  std::optional<std::string> name;
  std::optional<std::string> focus;
  std::optional<std::string> still;
  std::optional<std::string> poster;
  std::optional<std::string> aword;
  std::optional<std::string> brief;
  std::optional<std::string> total;
  VMEntityList<VmpMediaItemEntity> medias;
};
