/*
 * Builds the bar as a small view tree, back to front: the picture when it loads, then the two
 * title labels over it.
 */
#include "app/UI/Widgets/VmpPictureTitleBar.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;

std::shared_ptr<pui::View> VmpPictureTitleBar(const pui::Rect& frame, const std::string& title,
                                              const pui::Color& titleColor) {
  auto bar = std::make_shared<pui::View>(frame);
  bar->set_identifier("titleView");
  bar->set_background_color(pui::Color::clear());
  const double w = frame.size.width, h = frame.size.height;
  // Without the picture the bar still gets its title, on a clear background.
  if (auto picture = VmpImageNamed("titleBackGround.png")) {
    auto back = std::make_shared<pui::ImageView>(
        pui::Rect{0, 0, w, h}, std::make_shared<const pui::Image>(picture->stretchable(12, 12)));
    back->set_identifier("titleBackGround");
    bar->add_subview(back);
  }
  // The label has no shadow of its own: a white copy one point lower sits
  // behind the title.
  const double top = h > 47 ? h - 47 : 0;
  // The shadow goes in first so that the title, added later, covers it. In a 64-point bar top is
  // 17, so the shadow sits at 18; a bar under 47 points keeps top at 0 and the labels run past its
  // lower edge.
  for (const bool shadow : {true, false}) {
    auto label = std::make_shared<pui::Label>(pui::Rect{0, top + (shadow ? 1 : 0), w, 47}, title);
    label->set_font(pui::Font("HelveticaNeue", 20));
    label->set_text_color(shadow ? pui::Color::white() : titleColor);
    label->set_text_alignment(pui::TextAlignment::kCenter);
    label->set_background_color(pui::Color::clear());
    label->set_user_interaction_enabled(false);
    label->set_identifier(shadow ? "centerTitleShadow" : "centerTitle");
    bar->add_subview(label);
  }
  return bar;
}
