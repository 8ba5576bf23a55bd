#pragma once
// Bounds-safe access to arrays of platform values, and their log listing.
// An index at or past the end gives nullptr, never an exception.

#include "app/Utility/VmpFoundation.h"

#include <cstddef>
#include <string>
#include <vector>

template <class T>
const T* objectAtSafeIndex(const std::vector<T>& array, std::size_t index) {
  return index < array.size() ? &array[index] : nullptr;
}

template <class T>
T* objectAtSafeIndex(std::vector<T>& array, std::size_t index) {
  return index < array.size() ? &array[index] : nullptr;
}

// "(" then each element's description separated by "\n", then ")\n".
inline std::string VelsDescription(const pf::Array& array) {
  std::string out = "(";
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i) out += '\n';
    out += array[i].description();
  }
  out += ")\n";
  return out;
}
