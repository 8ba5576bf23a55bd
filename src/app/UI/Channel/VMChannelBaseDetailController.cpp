/*
 * Gives channel pages their identity, their navigation-bar items and the buttons of their sort
 * segments. The constructor turns the template and channel words into numbers, and the bar items
 * wait for the first appearance that has a navigation controller. A segmented control asks
 * buttonFor() for each button; this goes through buttonForSortSegmentedAtIndex(), which takes the
 * title from m_segmentData and has the pressed picture drawn for the segment's place. A page with
 * sort segments must fill m_segmentData first, since its size also decides which segment is the
 * last.
 */
#include "app/UI/Channel/VMChannelBaseDetailController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <map>

namespace ui = platform::ui;

// Looks the word up exactly, case included; an unknown or empty word gives 6, a number no listed
// word has.
std::int32_t VMChannelListAssist::getTemplateType(const std::string& word) {
  static const std::map<std::string, std::int32_t> kTypes = {
      {"cmedia", 2}, {"cvariety", 3}, {"cstill", 4}, {"cvideo", 5}, {"cmusic", 7}};
  auto it = kTypes.find(word);
  return it == kTypes.end() ? 6 : it->second;
}

// An unknown code gives 13, the same number as "dychl_wpage", so callers cannot tell the two apart
// by number. The keys must match letter for letter: "dych1_hotapp" has a digit one where the other
// two have the letter l.
std::int32_t VMChannelListAssist::getChannelType(const std::string& code) {
  static const std::map<std::string, std::int32_t> kTypes = {
      {"select", 1}, {"movie", 2}, {"tv", 3},     {"cartoon", 4},       {"variety", 5},
      {"ent", 6},    {"sport", 7}, {"news", 8},   {"ugc", 9},           {"music", 10},
      {"dych1_hotapp", 11},        {"live", 12},  {"dychl_wpage", 13},  {"dychl_progr", 14}};
  auto it = kTypes.find(code);
  return it == kTypes.end() ? 13 : it->second;
}

VMChannelBaseDetailController::VMChannelBaseDetailController(const std::string& templateType, std::string channelType,
                                                             std::string channelId, std::string title)
    : m_channel(std::move(channelType)), m_channelId(std::move(channelId)),
      m_templateType(VMChannelListAssist::getTemplateType(templateType)),
      m_channelType(VMChannelListAssist::getChannelType(m_channel)), m_channelTitle(std::move(title)),
      m_homeNavigationBar(VmpHomePageNavigationBar::create()) {
  set_title(m_channelTitle);
}

void VMChannelBaseDetailController::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_frame(ui::Rect(0, 0, 1024, 768));
  view()->set_background_color(ui::Color::white());
  view()->set_identifier("channel:" + m_channel);
}

void VMChannelBaseDetailController::view_will_appear(bool animated) {
  VMBaseViewController::view_will_appear(animated);
  // The flag is set only once the items are in, so an appearance without a navigation controller
  // is tried again at the next one, while later appearances add nothing twice.
  if (m_navigationBarAdded) return;
  if (auto nav = navigation_controller()) {
    m_homeNavigationBar->addNavigationBar(*nav->navigation_bar());
    m_navigationBarAdded = true;
  }
}

// The returned pointer shares ownership of the page, so whoever keeps it strongly keeps the page
// alive. It needs a page already held by a shared_ptr and so cannot be called from a constructor.
std::shared_ptr<VMChannelDetailControllerProtocol> VMChannelBaseDetailController::selfAsDelegate() {
  auto self = std::static_pointer_cast<VMChannelBaseDetailController>(shared_from_this());
  return std::shared_ptr<VMChannelDetailControllerProtocol>(self, self.get());
}

bool VMChannelBaseDetailController::navigationToMediaPageWithType(const std::string& type, const std::string& mid,
                                                                  const std::string& name,
                                                                  const std::string& releaseDate, const std::string& vv) {
  // The hook takes the identifier before the type, the reverse of this method's order, and also
  // gets the channel's own identifier.
  VMChannelHooks::shared().openMediaPage(mid, type, m_channelId, name, releaseDate, vv);
  return true;
}

std::shared_ptr<ui::Button> VMChannelBaseDetailController::buttonFor(VMCustomSegmentedControl& control,
                                                                     std::size_t index) {
  if (control.tag() != kSortSegmentTag) return nullptr;
  control.setSegmentType(2);
  return buttonForSortSegmentedAtIndex(index);
}

std::shared_ptr<ui::Button> VMChannelBaseDetailController::buttonForSortSegmentedAtIndex(std::size_t index) const {
  const ui::Size size{kSortSegmentWidth, kSortSegmentHeight};
  // An index past the end, a null entry or an entry without a name still gives a button, with an
  // empty title.
  const std::string title =
      index < m_segmentData.size() && m_segmentData[index] ? m_segmentData[index]->name.value_or("") : std::string();
  auto button = createButtonWithFrame(ui::Rect{0, 0, size.width, size.height}, title, nullptr,
                                      createButtonPressedImage(index, m_segmentData.size(), size));
  button->set_identifier("sortSegment:" + std::to_string(index));
  if (index == 0) button->set_selected(true);
  return button;
}

std::shared_ptr<const ui::Image> VMChannelBaseDetailController::createButtonPressedImage(std::size_t index,
                                                                                        std::size_t count,
                                                                                        ui::Size size) {
  // The first place is tested first, so a lone segment is cut as kFirst. Comparing with index + 1
  // avoids subtracting from a count of 0, which would wrap around.
  const SegmentCap cap = index == 0 ? SegmentCap::kFirst : count == index + 1 ? SegmentCap::kLast : SegmentCap::kMiddle;
  return image(stretchImage(VmpImageNamed("segment_pressed.png")), cap, 1, static_cast<int>(size.width));
}

VMChannelBaseDetailController::StretchableImage VMChannelBaseDetailController::stretchImage(
    std::shared_ptr<const ui::Image> image) {
  return StretchableImage{std::move(image), 1, 0};
}

// Draws the picture into a rectangle that may reach past the new picture's sides; what lies
// outside is cut off, which hides the edge where a neighbour joins. A cap width of 1 and a button
// width of 80 give the numbers below.
std::shared_ptr<const ui::Image> VMChannelBaseDetailController::image(const StretchableImage& source, SegmentCap cap,
                                                                      int capWidth, int buttonWidth) {
  if (!source.image || source.image->empty() || buttonWidth <= 0) return nullptr;
  const double c = capWidth, w = buttonWidth, h = source.image->height();
  ui::Rect into;
  switch (cap) {
  case SegmentCap::kFirst:
    // Runs from x 1 to 82: a free column at the left, the right edge cut off.
    into = ui::Rect{1, 1, c + w, h - 2};
    break;
  case SegmentCap::kMiddle:
    // Runs from x -1 to 81, so both side edges are cut off.
    into = ui::Rect{-c, 0, w + 2 * c, h};
    break;
  case SegmentCap::kLast:
    // Runs from x -1 to 79: the left edge is cut off and a column stays free at the right.
    into = ui::Rect{-c, 1, c + w - 1, h - 2};
    break;
  }
  ui::Image out(buttonWidth, source.image->height());
  {
    // The inner block ends the drawing context before `out` is moved into the result.
    ui::GraphicsContext ctx(out);
    // The left cap keeps its width; the rest of the picture stretches over
    // the rest of the rectangle.
    const ui::Image& pic = *source.image;
    // The clamp keeps both crops inside the picture, even for a cap wider than the picture itself.
    const int left = std::clamp(source.leftCap, 0, pic.width());
    // With no room beyond the cap, the whole picture is scaled into the rectangle instead.
    if (left > 0 && into.size.width > left) {
      ctx.draw_image(pic.cropped(ui::Rect{0, 0, double(left), double(pic.height())}),
                     ui::Rect{into.origin.x, into.origin.y, double(left), into.size.height});
      ctx.draw_image(pic.cropped(ui::Rect{double(left), 0, double(pic.width() - left), double(pic.height())}),
                     ui::Rect{into.origin.x + left, into.origin.y, into.size.width - left, into.size.height});
    } else {
      ctx.draw_image(pic, into);
    }
  }
  return std::make_shared<const ui::Image>(std::move(out));
}

std::shared_ptr<ui::Button> VMChannelBaseDetailController::createButtonWithFrame(
    const ui::Rect& frame, const std::string& title, std::shared_ptr<const ui::Image> normalImage,
    std::shared_ptr<const ui::Image> pressedImage) {
  auto button = std::make_shared<ui::Button>(frame, title, ui::ButtonType::kCustom);
  button->set_font(ui::Font::system(16));
  button->set_content_edge_insets(ui::EdgeInsets{1, 0, 0, 0});
  const ui::Color orange = ui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
  button->set_title_color(orange);
  button->set_title_color(ui::Color::white(), ui::ControlState::kHighlighted);
  button->set_title_color(ui::Color::white(), ui::ControlState::kSelected);
  button->set_background_color(ui::Color::clear());
  button->set_clips_to_bounds(true);
  button->set_adjusts_image_when_highlighted(false);
  // Without a pressed picture no background is set at all, not even the normal one; pressing then
  // shows only in the title's colour.
  if (pressedImage) {
    button->set_background_image(std::move(normalImage));
    button->set_background_image(pressedImage, ui::ControlState::kHighlighted);
    button->set_background_image(pressedImage, ui::ControlState::kSelected);
  }
  return button;
}

// Has a fixed identifier, as this page knows its title but no channel code.
void VMChannelEmptyPage::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_background_color(ui::Color::white());
  view()->set_identifier("channel:empty");
}
