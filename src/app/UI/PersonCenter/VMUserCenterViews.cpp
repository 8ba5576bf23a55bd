/*
 * Builds the labels, title bars and buttons for the user centre's pages, each returned as a new
 * view that the caller adds and owns. titleBar composes its parts from label and titleBarHeight,
 * and backButton starts from button and puts pictures on it. Identifiers are set on the way so
 * that scripts can find the parts.
 */
#include "app/UI/PersonCenter/VMUserCenterViews.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"

namespace vmuc {

std::shared_ptr<pui::Label> label(const pui::Rect& frame, const std::string& text,
                                  const pui::Font& font, const pui::Color& color,
                                  pui::TextAlignment alignment) {
  auto l = std::make_shared<pui::Label>(frame, text);
  l->set_font(font);
  l->set_text_color(color);
  l->set_text_alignment(alignment);
  return l;
}

double titleBarHeight() {
  const bool before7 =
      VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") < 0;
  return before7 ? 47 : kTitleBarHeight;
}

std::shared_ptr<pui::View> titleBar(double width, const std::string& title, TitleShadow shadow) {
  const double height = titleBarHeight();
  // The title keeps its 47 points at the foot of the bar: top is 20 in a bar of 67 and 0 in one of
  // 47.
  const double top = height - 47;
  auto bar = std::make_shared<pui::View>(pui::Rect{0, 0, width, height});
  bar->set_background_color(pui::Color::white(0.961));
  bar->set_identifier("titleBar");
  // A label draws no shadow: a white copy one point lower sits behind it.
  if (shadow == TitleShadow::kWhite) {
    // Added before the real title, because later subviews are drawn over earlier ones; the other
    // order would put white over the grey text.
    auto copy = label({0, top + 1, width, 47}, title, pui::Font::bold_system(20), pui::Color::white(),
                      pui::TextAlignment::kCenter);
    copy->set_identifier("centerTitleShadow");
    bar->add_subview(copy);
  }
  auto centre = label({0, top, width, 47}, title, pui::Font::bold_system(20),
                      pui::Color::white(0.333), pui::TextAlignment::kCenter);
  centre->set_identifier("centerTitle");
  bar->add_subview(centre);
  auto line = std::make_shared<pui::View>(pui::Rect{0, height - 1, width, 1});
  line->set_background_color(pui::Color::white(0.8));
  bar->add_subview(line);
  return bar;
}

std::shared_ptr<pui::Button> button(const pui::Rect& frame, const std::string& title,
                                    const std::string& name, std::function<void()> action) {
  auto b = std::make_shared<pui::Button>(frame, title, pui::ButtonType::kCustom);
  b->set_identifier(name);
  b->set_title_color(pui::Color::white(0.333));
  // An empty function gets no handler, since calling it on a tap would throw
  // std::bad_function_call.
  if (action)
    b->add_action(pui::ControlEvent::kTouchUpInside, [action](pui::Control&) { action(); });
  return b;
}

std::shared_ptr<const pui::Image> stretchedImage(const std::string& name) {
  auto picture = VmpImageNamed(name);
  if (!picture) return nullptr;
  // Half of each side becomes the cap, so the pixel in the middle is the part that stretches.
  return std::make_shared<const pui::Image>(
      picture->stretchable(picture->width() / 2, picture->height() / 2));
}

std::shared_ptr<pui::Button> backButton(std::function<void()> action) {
  auto b = button({0, 20.5, 80, 46}, "", "back", std::move(action));
  b->set_image(VmpImageNamed("navigationBackView_"));
  b->set_image(VmpImageNamed("navigationBackViewPress_"), pui::ControlState::kHighlighted);
  // Without the normal picture the button would be invisible, so it falls back to a text.
  if (!b->image(pui::ControlState::kNormal)) b->set_title("返回");
  return b;
}

} // namespace vmuc
