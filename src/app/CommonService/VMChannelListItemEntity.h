#pragma once
// One channel of the channel list; the tab bar and the channel pages choose
// by `code`. The channel-list table of the database has columns of the same
// names. Also made locally (the music group, a channel the home page opens).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMChannelListItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VMChannelListItemEntity)
  std::optional<std::string> channelId;
  std::optional<std::string> code;
  std::optional<std::string> templateType; // the channel page template
  std::optional<std::string> streamplay;
  std::optional<std::string> name;
  std::optional<std::string> icon1;
  std::optional<std::string> icon2;
  std::optional<std::string> icon3;
  std::optional<std::string> icon4;
  std::optional<std::string> url;
  std::optional<std::string> is_drag;
  std::optional<std::string> is_common;
  std::optional<std::string> is_audit;
};
