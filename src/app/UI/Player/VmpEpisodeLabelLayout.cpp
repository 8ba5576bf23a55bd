/*
 * Fills an episode row's two labels, moves the second under the first or into its place, and
 * returns the row height to match.
 */
#include "app/UI/Player/VmpEpisodeLabelLayout.h"

#include <optional>

#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "platform/ui/Label.h"

double VmpEpisodeLabelLayout::fillLabels(platform::ui::Label& name, platform::ui::Label& desc,
                                         const std::string& num, const std::string& title) {
  const bool date =
      episode_num_is_date(num.empty() ? std::nullopt : std::optional<std::string>(num));
  name.set_text(date ? num : title);
  name.set_hidden(false);
  desc.set_text(date ? title : std::string());
  desc.set_hidden(!date);
  platform::ui::Rect place = desc.frame();
  // With the name at y 15 and 16 high, the second line lands at 15 + 16 + 10 = 41.
  place.origin.y = name.frame().origin.y + name.frame().size.height + 10;
  if (name.text().empty()) {
    name.set_hidden(true);
    place.origin.y = name.frame().origin.y;
  }
  desc.set_frame(place);
  // A date without a title leaves one line, so the row is 45 high.
  if (desc.text().empty()) desc.set_hidden(true);
  return !name.text().empty() && !desc.text().empty() ? 69 : 45;
}
