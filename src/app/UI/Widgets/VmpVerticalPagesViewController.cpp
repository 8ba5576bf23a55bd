/*
 * Stacks the pages' views in one scroll view and turns its offset into the height of the bottom
 * page. setViewControllers loads the view, places the pages and remembers the last one after the
 * first, with its list; scroll_view_did_scroll then resizes those two. layoutSubviews stacks the
 * pages again at their starting heights and returns to the top.
 */
#include "app/UI/Widgets/VmpVerticalPagesViewController.h"

#include "platform/ui/Animator.h"

using platform::ui::Rect;

void VmpVerticalPagesViewController::view_did_load() {
  ViewController::view_did_load();
  view()->set_background_color(platform::ui::Color::clear());
  m_scroll = std::make_shared<platform::ui::ScrollView>(Rect{0, 0, 313, 650});
  m_scroll->set_delegate(std::shared_ptr<platform::ui::ScrollViewDelegate>(self<VmpVerticalPagesViewController>()));
  m_scroll->set_background_color(platform::ui::Color::clear());
  view()->add_subview(m_scroll);
}

void VmpVerticalPagesViewController::setViewControllers(
    const std::vector<std::shared_ptr<platform::ui::ViewController>>& list) {
  // The same controllers in the same order leave frames and scroll position alone.
  if (list == m_pages) return;
  // Loads the view if needed, since view_did_load creates m_scroll, used just below.
  view();
  m_pages = list;
  const double w = m_scroll->bounds().size.width;
  double y = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    auto page = list[k]->view();
    if (k == 0) {
      page->set_frame({0, 0, w, kTopHeight});
      y += kTopHeight;
    } else {
      page->set_frame({0, kTopHeight, w, kBottomHeight});
      m_bottom = page;
      // Cleared first, so a page without a tag 10 child does not keep an earlier page's list.
      m_bottom_list = nullptr;
      for (const auto& sub : page->subviews())
        if (sub->tag() == 10) m_bottom_list = sub;
      y += kBottomHeight;
    }
    m_scroll->add_subview(page);
    m_scroll->bring_subview_to_front(*page);
  }
  // The extra kBottomHeight is room to scroll: two pages give 345 + 307 + 307 = 959, and 959 - 650
  // leaves a travel of 309, the limit used in scroll_view_did_scroll.
  m_scroll->set_content_size({w, y + kBottomHeight});
  auto scroll = m_scroll;
  platform::ui::Animator::animate(0.3, [&] { scroll->set_content_offset({0, 0}); });
  m_scroll->set_user_interaction_enabled(true);
}

void VmpVerticalPagesViewController::layoutSubviews() {
  if (!m_scroll) return;
  const double w = m_scroll->bounds().size.width;
  double y = 0;
  for (std::size_t k = 0; k < m_pages.size(); ++k) {
    const double h = k == 0 ? kTopHeight : kBottomHeight;
    m_pages[k]->view()->set_frame({0, y, w, h});
    y += h;
  }
  m_scroll->set_content_size({w, y + kBottomHeight});
  auto scroll = m_scroll;
  platform::ui::Animator::animate(0.3, [&] { scroll->set_content_offset({0, 0}); });
  m_scroll->set_user_interaction_enabled(true);
}

void VmpVerticalPagesViewController::scroll_view_did_scroll(platform::ui::ScrollView& s) {
  // With a single page there is no bottom view to resize.
  if (&s != m_scroll.get() || !m_bottom) return;
  const double a = s.content_offset().y;
  const double w = m_scroll->bounds().size.width;
  auto list = std::dynamic_pointer_cast<platform::ui::ScrollView>(m_bottom_list);
  if (list) list->set_scroll_enabled(a > 294);
  if (a > 0 && a < 309) {
    m_bottom->set_frame({0, kTopHeight, w, a + kBottomHeight});
    // The list starts 45 down and fills the rest of the page: at offset 100 the page is 407 high
    // and the list 362.
    if (m_bottom_list) m_bottom_list->set_frame({0, 45, w, a + 262});
  } else if (a > 309) {
    m_bottom->set_frame({0, kTopHeight, w, 616});
    if (m_bottom_list) m_bottom_list->set_frame({0, 45, w, 571});
  }
}

std::shared_ptr<platform::ui::ViewController> VmpVerticalPagesViewController::episodePage() const {
  // Calling an empty std::function would throw, so without a check no page is found.
  if (!isEpisodePage) return nullptr;
  for (const auto& p : m_pages)
    if (isEpisodePage(*p)) return p;
  return nullptr;
}

void VmpVerticalPagesViewController::view_will_appear(bool animated) {
  ViewController::view_will_appear(animated);
  if (auto page = episodePage()) page->begin_appearance_transition(true, animated);
}

void VmpVerticalPagesViewController::view_did_disappear(bool animated) {
  ViewController::view_did_disappear(animated);
  if (auto page = episodePage()) {
    // The page gets both halves of its disappearance here, as no earlier step passes one on.
    page->begin_appearance_transition(false, animated);
    page->end_appearance_transition();
  }
}
