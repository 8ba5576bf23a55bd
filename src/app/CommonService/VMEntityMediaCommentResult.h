#pragma once
// The answer to a comment in the older media-detail format.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMEntityMediaCommentResult : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaCommentResult)
  std::optional<std::string> retCode;
  std::optional<std::string> retMsg;
  std::optional<std::string> result;
};
