/*
 * Hosts several view controllers side by side in a paging scroll view under a bar of title tabs.
 * Setting the pages loads the view, makes the tabs, adds the children and selects the first page.
 * Tab taps and finished swipes both end in setSelectedIndex, which sends appearance transitions,
 * recolours the tabs, scrolls and moves the indicator. Touches on the scroll view are switched off
 * by any movement and on again by whichever code ends it.
 */
#include "app/UI/Widgets/VMKPPagesContainer.h"

#include "platform/RunLoop.h"
#include "platform/ui/Animator.h"

#include <cstdlib>

using platform::ui::Animator;
using platform::ui::Color;
using platform::ui::Rect;

std::shared_ptr<VMKPPagesContainer> VMKPPagesContainer::create(const Rect& frame) {
  auto c = std::make_shared<VMKPPagesContainer>();
  c->setUp();
  // Kept until the view loads, when view_did_load gives it to the root view.
  c->m_view_frame = frame;
  return c;
}

void VMKPPagesContainer::setUp() {
  m_top_bar_height = 54;
  setPageItemsTitleColor(Color::light_gray());
  setSelectedPageItemTitleColor(Color::white());
  // -1 means that no page has been told to appear yet, so the first selection has none to dismiss.
  m_current = -1;
}

double VMKPPagesContainer::scrollWidth() const { return m_scroll ? m_scroll->frame().size.width : 0; }

double VMKPPagesContainer::scrollHeight() const {
  // view() is not const and may load the view, hence the cast. The pages get what the bar leaves:
  // a root 568 high with the bar's 54 gives 514.
  auto v = const_cast<VMKPPagesContainer*>(this)->view();
  return v->frame().size.height - double(m_top_bar_height);
}

void VMKPPagesContainer::view_did_load() {
  ViewController::view_did_load();
  auto root = view();
  // The root's frame has to be set first, as the bar and the scroll view are measured from it.
  root->set_frame(m_view_frame);
  const double w = root->frame().size.width, h = root->frame().size.height, top = double(m_top_bar_height);
  m_scroll = std::make_shared<platform::ui::ScrollView>(Rect{0, top, w, h - top});
  m_scroll->set_delegate(std::shared_ptr<platform::ui::ScrollViewDelegate>(self<VMKPPagesContainer>()));
  m_scroll->set_paging_enabled(true);
  m_scroll->set_shows_horizontal_scroll_indicator(false);
  root->add_subview(m_scroll);
  m_bar = VMKPPagesContainerTopBar::create({0, 0, w, top});
  m_bar->set_autoresizing_mask(platform::ui::Autoresizing::kFlexibleWidth |
                               platform::ui::Autoresizing::kFlexibleBottomMargin);
  // A colour chosen before the view loaded was merely stored, so it is handed to the bar here.
  m_bar->setItemTitleColor(m_item_color);
  m_bar->setDelegate(std::shared_ptr<KPPagesContainerTopBarDelegate>(self<VMKPPagesContainer>()));
  root->add_subview(m_bar);
}

void VMKPPagesContainer::view_will_appear(bool animated) {
  ViewController::view_will_appear(animated);
  layoutSubviews();
}

// Gives null before the bar exists or for an index without a tab; callers rely on this instead of
// checking the range.
std::shared_ptr<platform::ui::Button> VMKPPagesContainer::tab(std::size_t i) const {
  if (!m_bar || i >= m_bar->itemViews().size()) return nullptr;
  return m_bar->itemViews()[i];
}

void VMKPPagesContainer::setViewControllers(const std::vector<std::shared_ptr<platform::ui::ViewController>>& list) {
  // The same controllers in the same order change nothing, so the current selection stays.
  if (list == m_pages) return;
  view(); // the bar and the scroll view
  m_pages = list;
  std::vector<std::string> titles;
  for (const auto& c : list) titles.push_back(c->title());
  // The tabs must exist before setSelectedIndex below looks one up to colour it.
  m_bar->setItemTitles(titles);
  for (const auto& c : list) {
    c->will_move_to_parent(this);
    // The x of 0 is provisional; layoutSubviews sets the pages side by side afterwards.
    c->view()->set_frame({0, 0, scrollWidth(), scrollHeight()});
    m_scroll->add_subview(c->view());
    c->did_move_to_parent(this);
  }
  setSelectedIndex(0, false);
  layoutSubviews();
}

// Page k starts at k times the scroll width, so at a width of 320 page 2 starts at 640. The offset
// is then set again for the selected page, because a new width moves its start.
void VMKPPagesContainer::layoutSubviews() {
  if (!m_scroll) return;
  const double sw = scrollWidth(), sh = scrollHeight();
  for (std::size_t k = 0; k < m_pages.size(); ++k) m_pages[k]->view()->set_frame({double(k) * sw, 0, sw, sh});
  m_scroll->set_content_size({double(m_pages.size()) * sw, sh});
  auto scroll = m_scroll;
  const double x = double(m_selected) * sw;
  Animator::animate(0.3, [&] { scroll->set_content_offset({x, 0}); });
  // Changing the offset can reach scroll_view_did_scroll, which turns touches off, so they are
  // turned on again last.
  m_scroll->set_user_interaction_enabled(true);
}

void VMKPPagesContainer::setSelectedIndex(std::size_t i, bool animated) {
  view();
  // Appearance transitions are sent from two pages up; a single page leaves m_current untouched.
  // Choosing the current page again makes it disappear and then appear once more.
  if (m_pages.size() >= 2) {
    if (m_current >= 0 && std::size_t(m_current) < m_pages.size()) {
      auto& left = m_pages[std::size_t(m_current)];
      left->begin_appearance_transition(false, false);
      left->end_appearance_transition();
    }
    m_current = std::int64_t(i);
    if (i < m_pages.size()) {
      // Held weakly, so a page released before the next run loop pass is skipped.
      std::weak_ptr<platform::ui::ViewController> chosen = m_pages[i];
      platform::runloop::RunLoop::main().perform_next_pass([chosen] {
        if (auto c = chosen.lock()) {
          c->begin_appearance_transition(true, false);
          c->end_appearance_transition();
        }
      });
    }
  }
  auto previous = tab(m_selected);
  auto next = tab(i);
  if (previous) previous->set_font(platform::ui::Font("HelveticaNeue", 20));
  if (next) next->set_font(platform::ui::Font("HelveticaNeue", 20));
  // The smaller index is taken from the larger because unsigned subtraction would wrap: from 0 to
  // 2 the distance is 2.
  const std::size_t d = m_selected > i ? m_selected - i : i - m_selected;
  const double t = animated ? 0.3 : 0;
  const double x = double(i) * scrollWidth();
  auto scroll = m_scroll;
  auto colours = [&] {
    if (previous) previous->set_title_color(m_item_color);
    if (next) next->set_title_color(m_selected_color);
  };
  if (d <= 1) {
    if (animated)
      Animator::animate(0.3, [&] { scroll->set_content_offset({x, 0}); });
    else
      scroll->set_content_offset({x, 0});
    Animator::animate(t, [&] {
      colours();
      scroll->set_user_interaction_enabled(true);
    });
  } else {
    Animator::animate(t, [&] {
      colours();
      scroll->set_content_offset({x, 0});
    });
    // The programmatic scroll has ended: touches are welcome again.
    scroll->set_user_interaction_enabled(true);
  }
  // Stored after the old tab and the distance have been taken from the previous value.
  m_selected = i;
  if (next) {
    auto indicator = m_bar->indicatorview();
    Rect f = indicator->frame();
    // Just the x follows the tab, and it glides even when the selection itself is not animated.
    f.origin.x = next->frame().origin.x;
    Animator::animate(0.3, [&] { indicator->set_frame(f); });
  }
}

void VMKPPagesContainer::setPageItemsTitleColor(const Color& c) {
  if (c == m_item_color) return;
  m_item_color = c;
  if (m_bar) m_bar->setItemTitleColor(c);
  // Comes after the bar's own call so that the selected tab ends up in its own colour.
  if (auto selected = tab(m_selected)) selected->set_title_color(m_selected_color);
}

void VMKPPagesContainer::setSelectedPageItemTitleColor(const Color& c) {
  if (c == m_selected_color) return;
  m_selected_color = c;
  if (auto selected = tab(m_selected)) selected->set_title_color(c);
}

void VMKPPagesContainer::itemAtIndex(std::size_t index, VMKPPagesContainerTopBar&) { setSelectedIndex(index, true); }

void VMKPPagesContainer::scroll_view_did_scroll(platform::ui::ScrollView& s) {
  // Every movement, by hand or by program; the ends of moves re-enable.
  if (&s == m_scroll.get()) s.set_user_interaction_enabled(false);
}

void VMKPPagesContainer::scroll_view_did_end_dragging(platform::ui::ScrollView& s, bool decelerate) {
  // If the content coasts on, scroll_view_did_end_decelerating turns touches on instead.
  if (!decelerate) s.set_user_interaction_enabled(true);
}

void VMKPPagesContainer::scroll_view_did_end_decelerating(platform::ui::ScrollView& s) {
  const double w = s.frame().size.width;
  // After paging, the offset divided by the width is the page: 640 / 320 = 2. A zero width is
  // skipped to avoid dividing by it, and no animation is needed since the content has already
  // arrived.
  if (w > 0) setSelectedIndex(static_cast<std::size_t>(s.content_offset().x / w), false);
  s.set_user_interaction_enabled(true);
}
