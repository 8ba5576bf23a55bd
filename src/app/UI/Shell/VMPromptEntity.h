#pragma once
// One queued toast request: its type, display time, the extra object some
// types read and the view it is to be shown on.

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

// The extra object of a request: nothing, a number, a text or a boxed point.
using VMPromptSubInfo = std::variant<std::monostate, double, std::string, platform::ui::Point>;

struct VMPromptEntity {
  std::int32_t type = 0;
  double showForTime = 0;
  VMPromptSubInfo subInfo;
  std::shared_ptr<platform::ui::View> superView;
};
