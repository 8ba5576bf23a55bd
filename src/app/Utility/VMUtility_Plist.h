#pragma once
// A one-value property-list store under the documents folder: the file is
// Documents followed directly by a suffix that brings its own "/"
// ("/TaskNum.plist"), holding the dictionary {"TaskNum": value}. A suffix
// that would leave the documents folder ("..") is refused. Stateless.

#include "app/Utility/VmpFoundation.h"

#include <optional>
#include <string>

class VMUtility_Plist {
public:
  // Writes the file atomically; false when the suffix is refused or the
  // value cannot be written.
  static bool setTaskNumPlistdata(const std::string& suffix, const pf::Value& value);
  // The value under "TaskNum"; nullopt when the file is not a dictionary
  // property list or the suffix is refused.
  static std::optional<pf::Value> getTaskNumPlistdata(const std::string& suffix);
};
