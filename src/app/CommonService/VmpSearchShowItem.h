#pragma once
// A search display item of an older format: declared, never filled.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpSearchShowItem : public VMEntityBase {
public:
  VM_ENTITY(VmpSearchShowItem)
  std::optional<std::string> type;
  std::optional<std::string> key;
  std::optional<std::string> countries;
  std::optional<std::string> categories;
  std::optional<std::string> r_time;
  std::optional<std::string> media_number;
  bool isHistory = false;
};
