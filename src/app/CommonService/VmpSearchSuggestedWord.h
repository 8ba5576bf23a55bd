#pragma once
// Reply of request key 30: the hot words shown before a search.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpSearchSuggestedWord : public VMEntityBase {
public:
  VM_ENTITY(VmpSearchSuggestedWord)
  std::optional<pf::Array> keys; // the hot-word texts as the reply has them
};
