#pragma once
// Where an episode row of the player's lists (the episode list and the
// downloaded episodes) puts its two labels, for a row `width` wide: the
// first line (the name, or the number of an episode numbered by date) and
// the line under it, both in the same font.

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {
class Label;
}

struct VmpEpisodeLabelLayout {
  platform::ui::Rect name;
  platform::ui::Rect desc;
  platform::ui::Font font;

  static VmpEpisodeLabelLayout forWidth(double width) {
    return {{32, 15, width - 40, 16},
            {32, 15 + 16 + 10, width - 40, 16},
            platform::ui::Font("HelveticaNeue", 16)};
  }

  // Fills a row's two labels from the episode's number and name: an episode
  // numbered by date shows the date over the name, any other its name alone;
  // an empty first line gives its place to the second. Answers the row's
  // height: 69 with two lines, else 45.
  static double fillLabels(platform::ui::Label& name, platform::ui::Label& desc,
                           const std::string& num, const std::string& title);
};
