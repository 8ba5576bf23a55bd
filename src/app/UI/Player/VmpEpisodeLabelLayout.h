#pragma once
// Where an episode row of the player's lists (the episode list and the
// downloaded episodes) puts its two labels, for a row `width` wide: the
// first line (the name, or the number of an episode numbered by date) and
// the line under it, both in the same font.

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

struct VmpEpisodeLabelLayout {
  platform::ui::Rect name;
  platform::ui::Rect desc;
  platform::ui::Font font;

  static VmpEpisodeLabelLayout forWidth(double width) {
    return {{32, 15, width - 40, 16},
            {32, 15 + 16 + 10, width - 40, 16},
            platform::ui::Font("HelveticaNeue", 16)};
  }
};
