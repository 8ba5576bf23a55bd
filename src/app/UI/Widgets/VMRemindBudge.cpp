/*
 * Paints a count on a button that only displays. The constructor fixes place, picture and font;
 * each updateBudgeNum() call then sets width, visibility and title from the count.
 */
#include "app/UI/Widgets/VMRemindBudge.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <string>

VMRemindBudge::VMRemindBudge(platform::ui::Point origin) : Button(platform::ui::ButtonType::kCustom) {
  set_frame({origin.x, origin.y, kMaxWidth, 16});
  if (auto bg = VmpImageNamed("update_img.png")) set_background_image(std::make_shared<const platform::ui::Image>(bg->stretchable(6, 3)));
  set_font(platform::ui::Font::system(12));
  set_title_color(platform::ui::Color::white());
  set_user_interaction_enabled(false);
}

// A count of 250 shows as 99. The text gets 10 points of padding up to kMaxWidth, so a text 20
// points wide makes a badge of 27, not 30. At 0 the old title stays in the hidden badge.
void VMRemindBudge::updateBudgeNum(std::uint64_t count) {
  const std::uint64_t shown = count >= 100 ? 99 : count;
  const std::string text = std::to_string(shown);
  const double text_w =
      platform::ui::TextLayout::make(text, platform::ui::Font::system(12), 0, 1, platform::ui::LineBreakMode::kClip)
          .size()
          .width;
  const platform::ui::Rect f = frame();
  set_frame({f.origin.x, f.origin.y, std::min(text_w + 10, kMaxWidth), f.size.height});
  if (count == 0) {
    set_hidden(true);
    return;
  }
  set_hidden(false);
  set_title(text);
}

void VMRemindBudge::draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) {
  // Without the picture (no bundle) the badge is an orange pill.
  if (!background_image(state())) ctx.fill_rect(rect, platform::ui::Color::rgba(1, 0.43, 0));
  // Must follow the fill, which would otherwise cover the title.
  Button::draw_rect(ctx, rect);
}
