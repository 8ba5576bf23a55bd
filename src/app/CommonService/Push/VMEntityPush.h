#pragma once
// A push message as the push server's "/v2/push/loadmsg" answers it: twelve
// texts. `retcode` "200" means the message exists; `mtype` names what it
// opens ("mplay"/"media", "vplay"/"video", "lplay", "web"); `mid` (JSON "id",
// or "mid") the media, video or live channel; `title` the live channel's
// name; `url` the page of a web message.

#include "app/Utility/VMEntityBase.h"

#include <optional>
#include <string>

class VMEntityPush : public VMEntityBase {
public:
  VM_ENTITY(VMEntityPush)
  std::optional<std::string> retcode;
  std::optional<std::string> retmsg;
  std::optional<std::string> msgid;
  std::optional<std::string> mid;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> poster;
  std::optional<std::string> still;
  std::optional<std::string> style;
  std::optional<std::string> url;
  std::optional<std::string> mtype;
  std::optional<std::string> num;
};
