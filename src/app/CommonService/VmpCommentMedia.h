#pragma once
// Reply of request keys 147 and 148 (posting a comment). The envelope takes
// "retcode" and "retmsg" out of the payload before loading, so both stay nil
// on a reply; the outcome is the result's error code and text.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpCommentMedia : public VMEntityBase {
public:
  VM_ENTITY(VmpCommentMedia)
  std::optional<std::string> retcode;
  std::optional<std::string> retmsg;
};
