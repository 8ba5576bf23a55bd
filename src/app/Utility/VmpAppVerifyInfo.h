#pragma once
// Reply of request key 136 (the review status, a bare answer loaded whole):
// the status and, in review mode, the music item whose `data` is the address
// of the music list (request key 96).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The music item of review mode.
class VmpVerifyMusicItem : public VMEntityBase {
public:
  VM_ENTITY(VmpVerifyMusicItem)
  std::optional<std::string> name; // the music channel's name
  std::optional<std::string> mid;  // the music channel's id
  std::optional<std::string> icon1;
  std::optional<std::string> icon2;
  std::optional<std::string> icon3;
  std::optional<std::string> icon4;
  std::optional<std::string> data; // the full address of the music list
};

class VmpAppVerifyInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpAppVerifyInfo)
  std::optional<std::string> status; // "0" published, "1" still in review
  std::shared_ptr<VmpVerifyMusicItem> channel;
};
