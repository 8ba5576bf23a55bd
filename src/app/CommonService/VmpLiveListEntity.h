#pragma once
// Reply of request key 73: the live channels, with the focus banners of the
// live recommendation page.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One live channel.
class VmpLiveEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveEntity)
  std::optional<std::string> mid; // the live channel id
  std::optional<std::string> name;
  std::optional<std::string> still; // picture
  std::optional<std::string> playing;
  std::optional<std::string> next;
  std::optional<std::string> mtemplate;
  std::optional<std::string> url;
};

// One focus banner; "lplay" plays channel `mid` as `live_name`, "web" opens `url`.
class VmpLiveFocusEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveFocusEntity)
  std::optional<std::string> mid;
  std::optional<std::string> name;
  std::optional<std::string> live_name; // the channel name given to the live play
  std::optional<std::string> focus;     // banner picture
  std::optional<std::string> aword;
  std::optional<std::string> mtemplate;
  std::optional<std::string> url;
};

class VmpLiveListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveListEntity)
  VMEntityList<VmpLiveEntity> lives;
  VMEntityList<VmpLiveFocusEntity> focus;
};
