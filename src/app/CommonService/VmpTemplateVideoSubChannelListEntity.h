#pragma once
// Reply of request key 115: the sub-channel bar of a short-video channel.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One sub-channel; its template ("recommend", "top", "album", "topics", "subchannel") picks the
// sub-page.
class VmpTemplateVideoSubChannelItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpTemplateVideoSubChannelItemEntity)
  std::optional<std::string> name;
  std::optional<std::string> subChannelTemplate;
  std::optional<std::string> subChannelId;
};

class VmpTemplateVideoSubChannelListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpTemplateVideoSubChannelListEntity)
  VMEntityList<VmpTemplateVideoSubChannelItemEntity> subtitles;
};
