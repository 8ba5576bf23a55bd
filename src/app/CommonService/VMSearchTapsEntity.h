#pragma once
// Reply of request key 29: suggestions for the text being typed.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMSearchTapsEntity : public VMEntityBase {
public:
  VM_ENTITY(VMSearchTapsEntity)
  std::optional<pf::Array> keys; // the suggestion texts as the reply has them
};
