#pragma once
// A row (table) or item (collection) within a section. Ordered by section,
// then row.

#include <compare>
#include <string>

namespace platform::ui {

struct IndexPath {
  int section = 0;
  int row = 0;

  static IndexPath for_item(int item, int section) { return {section, item}; }
  int item() const { return row; }
  auto operator<=>(const IndexPath&) const = default;
};

// "[section,row]" for dumps and test messages.
inline std::string to_string(const IndexPath& ip) {
  return "[" + std::to_string(ip.section) + "," + std::to_string(ip.row) + "]";
}

}  // namespace platform::ui
