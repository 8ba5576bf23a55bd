/*
 * Keeps an album's own texts beside the list of its media items. Each text is optional, so absent
 * differs from empty, and total is text too, not the size of the videos list.
 */
#pragma once
// Reply of request key 19: a video-topic album page.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMVideoAlbumDetailListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMVideoAlbumDetailListEntity)
  std::optional<std::string> vid;
  std::optional<std::string> name;
  std::optional<std::string> focus;
  std::optional<std::string> still;
  std::optional<std::string> poster;
  std::optional<std::string> aword;
  std::optional<std::string> brief;
  std::optional<std::string> total;
  VMEntityList<VmpMediaItemEntity> videos;
};
