#pragma once
// The clickable area of an ad inside its frame, given as fractions.

#include "app/Utility/VmpFoundation.h"

#include <string_view>

class VmpUtility_AdvtClickArea {
public:
  // `area` holds "x1,y1,x2,y2" as fractions of the frame's size; the result
  // spans (x1*w, y1*h) to (x2*w, y2*h), the frame's origin not added. Fewer
  // than four parts give the zero rectangle; a part that is no number
  // counts as 0.
  static VmpRect calculateByFrame(const VmpRect& frame, std::string_view area);
};
