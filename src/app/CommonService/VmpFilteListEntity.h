#pragma once
// One section of a channel's filter panel: the sort section or one filter,
// with its options and the option chosen by default.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One option; the live channel screen also makes its own.
class VmpFilteItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpFilteItemEntity)
  std::optional<std::string> optionId; // the value sent for the option
  std::optional<std::string> name;     // the option's label
};

class VmpFilteListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpFilteListEntity)
  std::optional<std::string> code;     // the section's type code
  std::optional<std::string> name;     // the section's title
  std::optional<std::string> selected; // the optionId chosen by default
  VMEntityList<VmpFilteItemEntity> options;
};
