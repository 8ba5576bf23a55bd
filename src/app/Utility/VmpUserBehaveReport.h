#pragma once
// Page-view report of the user's behaviour: kept as an empty hook (the
// report it would send does nothing).

#include <string_view>

class VmpUserBehaveReport {
public:
  // Calls reportUserBehavePV only for a request source other than 1 and a
  // non-empty media type.
  static void reportUserBehavePVWithType(std::string_view type, std::string_view mediaType, long pageNum,
                                         int requestSourceType) {
    if (requestSourceType != 1 && !mediaType.empty()) reportUserBehavePV(type, mediaType, pageNum);
  }
  static void reportUserBehavePV(std::string_view, std::string_view, long) {}
};
