#pragma once
// Short names for the platform types the application's utilities pass
// around: values, dictionaries, arrays, data and dates of the platform's
// foundation layer, and plain geometry (points, sizes, rectangles in points).

#include "platform/Value.h"

namespace pf = platform::foundation;

struct VmpPoint {
  double x = 0;
  double y = 0;
  bool operator==(const VmpPoint&) const = default;
};

struct VmpSize {
  double width = 0;
  double height = 0;
  bool operator==(const VmpSize&) const = default;
};

struct VmpRect {
  VmpPoint origin;
  VmpSize size;
  bool operator==(const VmpRect&) const = default;
};
