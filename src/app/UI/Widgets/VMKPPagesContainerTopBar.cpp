/*
 * Builds the strip and its tabs and turns a tab touch into an index for the delegate. create()
 * puts the separator and the indicator into a scroll view that cannot be scrolled by hand;
 * setItemTitles() adds one button per title beside them, and each button's touch comes back
 * through itemViewTapped(). The font and title colour are read while the buttons are made, so set
 * them before the titles.
 */
#include "app/UI/Widgets/VMKPPagesContainerTopBar.h"

#include "app/UI/Widgets/VmpColor.h"
#include "platform/Device.h"

#include <algorithm>

using platform::ui::Rect;

std::shared_ptr<VMKPPagesContainerTopBar> VMKPPagesContainerTopBar::create(const Rect& frame) {
  auto bar = std::make_shared<VMKPPagesContainerTopBar>(frame);
  const Rect b = bar->bounds();
  bar->m_scroll = std::make_shared<platform::ui::ScrollView>(b);
  bar->m_scroll->set_background_color(platform::ui::Color::clear());
  bar->m_scroll->set_scroll_enabled(false);
  bar->m_scroll->set_shows_horizontal_scroll_indicator(false);
  bar->add_subview(bar->m_scroll);
  bar->m_item_color = VmpRGB(255, 144, 0);
  // A hairline on screens of more than one pixel per point.
  const double line = platform::foundation::Device::current().screen().scale > 1 ? 0.5 : 1;
  auto separator = std::make_shared<platform::ui::View>(Rect{0, b.size.height - 1, b.size.width, line});
  separator->set_background_color(platform::ui::Color::white(0.8));
  bar->m_scroll->add_subview(separator);
  // The width of 104 holds only until the first non-empty title list sets it to one tab's width.
  bar->m_indicator = std::make_shared<platform::ui::View>(Rect{0, b.size.height - 1, 104, 1});
  bar->m_indicator->set_background_color(VmpRGB(255, 144, 0));
  bar->m_scroll->add_subview(bar->m_indicator);
  return bar;
}

void VMKPPagesContainerTopBar::setItemTitles(const std::vector<std::string>& titles) {
  if (titles == m_titles) return;
  m_titles = titles;
  m_items.clear();
  // No titles: the tab width divided by zero and the indicator took an
  // infinite frame.
  if (titles.empty()) return;
  // Three titles in a 600-point bar give 200 points each, so tab 1 starts at 200.
  const double w = frame().size.width / double(titles.size());
  const double h = bounds().size.height;
  // The bar holds the buttons and they hold this action, so a strong reference here would keep the
  // bar alive for good.
  std::weak_ptr<VMKPPagesContainerTopBar> weak = self<VMKPPagesContainerTopBar>();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto button = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::kCustom);
    button->set_frame({w * double(i), 0, w, h});
    button->add_action(platform::ui::ControlEvent::kTouchUpInside, [weak](platform::ui::Control& c) {
      if (auto me = weak.lock()) me->itemViewTapped(static_cast<platform::ui::Button&>(c));
    });
    button->set_font(m_font);
    button->set_title_color(m_item_color);
    m_scroll->add_subview(button);
    button->set_title(titles[i]);
    m_items.push_back(button);
  }
  m_indicator->set_frame({0, h - 1, w, 1});
}

void VMKPPagesContainerTopBar::itemViewTapped(platform::ui::Button& button) {
  const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& b) { return b.get() == &button; });
  // A button of an earlier title list is no longer in m_items, so its touch selects nothing.
  if (it == m_items.end()) return;
  if (auto d = m_delegate.lock()) d->itemAtIndex(static_cast<std::size_t>(it - m_items.begin()), *this);
}
