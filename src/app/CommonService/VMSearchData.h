#pragma once
// One entry of the search history that the search page keeps (a keyed archive
// under "search_history" in the user defaults); not a reply.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMSearchData : public VMEntityBase {
public:
  VM_ENTITY(VMSearchData)
  std::optional<std::string> type;
  std::optional<std::string> key; // the searched text
  std::optional<std::string> addtime;
};
