#pragma once
// One posted notification: a name, the posting object (any Value; objects
// match observers by identity) and typed user info.

#include "platform/Value.h"

#include <string>

namespace platform::foundation {

struct Notification {
  std::string name;
  Value object;
  Dictionary user_info;
};

} // namespace platform::foundation
