/*
 * Splits the text at commas, reads each piece as a float and scales the first four by the frame's
 * size.
 */
#include "app/Utility/VmpUtility_AdvtClickArea.h"

#include <cstdlib>
#include <string>
#include <vector>

VmpRect VmpUtility_AdvtClickArea::calculateByFrame(const VmpRect& frame, std::string_view area) {
  std::vector<float> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = area.find(',', start);
    // Copied into a string because strtof needs a terminating null, which a string_view does not
    // promise.
    const std::string part(area.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    parts.push_back(std::strtof(part.c_str(), nullptr)); // single precision, as the fractions are read
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Parts after the fourth are ignored.
  if (parts.size() < 4) return {};
  const double w = frame.size.width;
  const double h = frame.size.height;
  const double x1 = parts[0] * w, y1 = parts[1] * h, x2 = parts[2] * w, y2 = parts[3] * h;
  return VmpRect{{x1, y1}, {x2 - x1, y2 - y1}};
}
