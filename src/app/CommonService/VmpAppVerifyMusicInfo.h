#pragma once
// The music item's fields under a class of their own; nothing makes one.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpAppVerifyMusicInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpAppVerifyMusicInfo)
  std::optional<std::string> name;
  std::optional<std::string> mid;
  std::optional<std::string> icon1;
  std::optional<std::string> icon2;
  std::optional<std::string> icon3;
  std::optional<std::string> icon4;
  std::optional<std::string> data;
};
