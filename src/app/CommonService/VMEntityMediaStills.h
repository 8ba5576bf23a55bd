#pragma once
// Stills (pictures from a media) in the older media-detail format.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One still in four sizes (picture URLs).
class VMEntityMediaStill : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaStill)
  std::optional<std::string> cutPicUrl;
  std::optional<std::string> largePicUrl;
  std::optional<std::string> middlePicUrl;
  std::optional<std::string> smallPicUrl;
};

class VMEntityMediaStills : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaStills)
  std::optional<std::string> stillsNum;
  std::optional<std::string> stillsPageNum;
  VMEntityList<VMEntityMediaStill> stillsList; // strict list rule (VmpEntityRules)
};
