#pragma once
// Reply of request key 74: the days of a channel's programme guide.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One day.
class VmpLiveWeekEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveWeekEntity)
  std::optional<std::string> name; // the day's label
  std::optional<std::string> code; // the day's code, sent as "datecode" with request key 75
};

class VmpLiveWeekListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveWeekListEntity)
  std::optional<std::string> selected; // the day shown first
  VMEntityList<VmpLiveWeekEntity> weeks;
};
