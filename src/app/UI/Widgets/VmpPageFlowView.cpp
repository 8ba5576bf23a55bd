/*
 * Runs a looping carousel on a scroll view whose content is three pages wide. m_in_use lists the
 * views in slots 0 to 2, the current page in slot 1; m_reuse queues the parked pages, its front
 * being the page before slot 0 and its back the page after slot 2. Drags and automatic moves
 * rotate views between the lists, and after a drag the offset returns to the middle slot. Looping
 * needs three pages; with exactly three the queue is empty and the same views go round. Type 0
 * shows plain pages, type 1 shrinks and shades the neighbours.
 */
#include "app/UI/Widgets/VmpPageFlowView.h"

#include "platform/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

using platform::ui::Animator;
using platform::ui::Rect;
using platform::ui::View;
using ViewPtr = std::shared_ptr<View>;

namespace {

// Looks at direct children only and gives the first match or null. In a page, tag 1 is the caption
// and tag 2 the shade; a page may lack either.
ViewPtr childWithTag(const View& v, int tag) {
  for (const auto& sub : v.subviews())
    if (sub->tag() == tag) return sub;
  return nullptr;
}

} // namespace

std::shared_ptr<VmpPageFlowView> VmpPageFlowView::create(const Rect& frame) {
  auto flow = std::make_shared<VmpPageFlowView>(frame);
  // initialize needs a shared pointer to the view itself, which exists only after make_shared has
  // returned, so the constructor cannot do this work.
  flow->initialize();
  return flow;
}

VmpPageFlowView::VmpPageFlowView(const Rect& frame) : View(frame) {}

void VmpPageFlowView::initialize() {
  set_clips_to_bounds(true);
  m_page = bounds().size;
  m_scroll = std::make_shared<platform::ui::ScrollView>(bounds());
  m_scroll->set_delegate(std::shared_ptr<platform::ui::ScrollViewDelegate>(self<VmpPageFlowView>()));
  m_scroll->set_paging_enabled(true);
  // The carousel clips but the scroll view does not: neighbours show beyond the scroll view's
  // frame, up to the carousel's edge.
  m_scroll->set_clips_to_bounds(false);
  m_scroll->set_shows_horizontal_scroll_indicator(false);
  m_scroll->set_shows_vertical_scroll_indicator(false);
  m_scroll->set_background_color(platform::ui::Color::clear());
  add_subview(m_scroll);
  m_tap = std::make_shared<platform::ui::TapGestureRecognizer>();
  // m_tap belongs to the carousel and stores both closures below, so a strong capture would be a
  // cycle.
  std::weak_ptr<VmpPageFlowView> weak = self<VmpPageFlowView>();
  m_tap->add_action([weak](platform::ui::GestureRecognizer&) {
    if (auto me = weak.lock()) me->handleTap();
  });
  // The rectangles are in content coordinates, where the current page starts at x = w. Type 1
  // takes touches on the centre slot alone, type 0 also to the right of it, any other type none.
  m_tap->should_receive_touch = [weak](platform::ui::Point p) {
    auto me = weak.lock();
    if (!me) return false;
    const double w = me->m_page.width, h = me->m_page.height;
    if (me->m_type == 1) return Rect{w, 0, w, h}.contains(p);
    if (me->m_type == 0) return Rect{w, 0, 1024, h}.contains(p);
    return false;
  };
  m_scroll->add_gesture_recognizer(m_tap);
}

// Slot k starts k page widths into the content. Slots -1 and 3 lie just outside it and serve as
// starting places for views about to move in: with width 300 and no offset they start at -300 and
// 900.
Rect VmpPageFlowView::slotRect(double k) const {
  return {m_offset_x + k * m_page.width, m_offset_y, m_page.width, m_page.height};
}

// The same slot shrunk on all four sides, the resting place of a neighbour in type 1.
Rect VmpPageFlowView::insetSlotRect(double k) const {
  return {m_offset_x + k * m_page.width + kSideInset, m_offset_y + kSideInset, m_page.width - 2 * kSideInset,
          m_page.height - 2 * kSideInset};
}

// Wraps a single step round the ring: with five pages, -1 becomes 4 and 5 becomes 0.
std::int64_t VmpPageFlowView::validPageValue(std::int64_t i) const {
  if (i < 0) i = m_count - 1;
  return i < m_count ? i : 0;
}

// Only marks the view and asks for layout; the pages are rebuilt in a layout pass, so the old ones
// remain until then.
void VmpPageFlowView::reloadData() {
  m_needs_reload = true;
  set_needs_layout();
  // The platform lays views out once per display cycle; here the next pass.
  std::weak_ptr<VmpPageFlowView> weak = self<VmpPageFlowView>();
  platform::runloop::RunLoop::main().perform_next_pass([weak] {
    if (auto me = weak.lock()) me->layout_if_needed();
  });
}

void VmpPageFlowView::layout_subviews() {
  // The mark stays: every later pass of the carousel's own layout (a
  // resize) rebuilds it again, from page 0.
  if (!m_needs_reload) return;
  rebuild();
}

void VmpPageFlowView::rebuild() {
  m_scroll->set_scroll_enabled(false);
  // Walks a copy of the child list, since removing a view changes the list itself.
  for (const auto& sub : std::vector<ViewPtr>(m_scroll->subviews())) sub->remove_from_superview();
  if (auto ds = m_data_source.lock()) {
    // A data source that answers with no value leaves the earlier count or page size in force.
    if (auto n = ds->numberOfPagesInFlowView(*this)) m_count = *n;
    if (auto s = ds->sizeForPageInFlowView(*this)) m_page = *s;
  }
  m_offset_x = m_offset_y = 0;
  m_current = 0;
  // Both lists are emptied before the offset is set below, so a scroll report raised by that would
  // find no views to scale.
  m_in_use.clear();
  m_reuse.clear();
  m_added = false;
  if (m_count < 3 && m_default) {
    m_default->set_frame(frame());
    m_scroll->add_subview(m_default);
  }
  double x = 0, y = 0;
  if (m_type == 1) {
    // A page 280 wide in bounds 320 wide gives x = 20, which leaves a strip on each side where the
    // neighbours show.
    x = std::ceil(static_cast<float>((bounds().size.width - m_page.width) * 0.5));
    y = std::ceil(static_cast<float>((bounds().size.height - m_page.height) * 0.5));
  }
  m_scroll->set_frame({x, y, m_page.width, m_page.height});
  m_scroll->set_content_size({3 * m_page.width, m_page.height});
  // With three or more pages the view rests on slot 1, leaving one page of travel each way; with
  // fewer there is nothing to loop and it rests at 0.
  m_scroll->set_content_offset({m_count >= 3 ? m_page.width : 0, 0});
  m_scroll_start_x = m_scroll->content_offset().x;
  initUseCells();
  initReuseCells();
  if (auto d = m_delegate.lock()) d->reloadDataFinished();
  // Dragging stays off from the start of the rebuild until the views stand in place, and for good
  // with fewer than three pages.
  if (m_count >= 3) m_scroll->set_scroll_enabled(true);
}

// A page the data source does not supply is left out, so m_in_use can be shorter than three; the
// moving methods check its size for that reason.
void VmpPageFlowView::addUseCell(std::int64_t page, const Rect& frame) {
  auto ds = m_data_source.lock();
  ViewPtr cell = ds ? ds->flowViewCellForPageAtIndex(*this, static_cast<std::size_t>(page)) : nullptr;
  if (!cell) return;
  cell->set_frame(frame);
  fixCaption(*cell);
  m_in_use.push_back(cell);
  m_scroll->add_subview(cell);
}

// Fetches a page as addUseCell does but parks it in the queue without showing it. Every page keeps
// its own view, so a parked view is never refilled with another page.
void VmpPageFlowView::addReuseCell(std::int64_t page, const Rect& frame) {
  auto ds = m_data_source.lock();
  ViewPtr cell = ds ? ds->flowViewCellForPageAtIndex(*this, static_cast<std::size_t>(page)) : nullptr;
  if (!cell) return;
  cell->set_frame(frame);
  fixCaption(*cell);
  m_reuse.push_back(cell);
}

void VmpPageFlowView::initUseCells() {
  if (m_count < 3) return;
  // The last page goes first so that a step back from page 0 has something to show: five pages
  // start as 4, 0, 1.
  if (m_type == 1) {
    addUseCell(m_count - 1, insetSlotRect(0));
    addUseCell(m_current, slotRect(1));
    addUseCell(m_current + 1, insetSlotRect(2));
    if (m_in_use.size() > 1) resetBackViewAlpha(*m_in_use[1], 0);
  } else {
    addUseCell(m_count - 1, slotRect(0));
    addUseCell(m_current, slotRect(1));
    addUseCell(m_current + 1, slotRect(2));
  }
}

void VmpPageFlowView::initReuseCells() {
  if (m_count < 4) return;
  // Counts down to keep the ring order. With six pages the queue is 4, 3, 2: its front precedes
  // page 5 in slot 0 and its back follows page 1 in slot 2.
  for (std::int64_t n = m_count - 2; n >= 2; --n) addReuseCell(n, slotRect(2));
}

// Refits shade and caption after a type 1 page changes size. The caption keeps its share of the
// height: with pages 200 high, a cell shrunk to 180 gets 22 * 180 / 200 = 19.8, placed along the
// bottom edge.
void VmpPageFlowView::fixCaption(View& cell) const {
  if (m_type != 1) return;
  const double w = cell.frame().size.width, h = cell.frame().size.height;
  if (auto back = childWithTag(cell, 2)) back->set_frame({0, 0, w, h});
  if (auto caption = childWithTag(cell, 1)) {
    const double c = m_page.height > 0 ? 22 * h / m_page.height : 0;
    caption->set_frame({0, h - c, w, c});
  }
}

// Insets the page by s on each side within its slot, so s = 10 turns a width of 300 into 280.
// Always computed from the slot and not from the present frame, so repeated calls do not add up.
void VmpPageFlowView::scaleCell(View& cell, double s, double slot) const {
  const Rect r = slotRect(slot);
  cell.set_frame({r.origin.x + s, r.origin.y + s, m_page.width - 2 * s, m_page.height - 2 * s});
  fixCaption(cell);
}

void VmpPageFlowView::resetBackViewAlpha(View& cell, double alpha) {
  if (auto back = childWithTag(cell, 2)) back->set_alpha(alpha);
}

void VmpPageFlowView::scroll_view_will_begin_dragging(platform::ui::ScrollView& s) {
  // Drag distance and direction are both measured from here.
  m_scroll_start_x = s.content_offset().x;
}

void VmpPageFlowView::scroll_view_did_scroll(platform::ui::ScrollView& s) {
  if (m_type != 1) return;
  const double o = s.content_offset().x;
  const double d = std::abs(o - m_scroll_start_x);
  // Past half a page a fourth view joins at the end being uncovered. With width 300 and start 300,
  // offset 120 gives a distance of 180 and adds one at the front. The size check stops further
  // reports from adding more.
  if (m_page.width * 0.5 < d && d < m_page.width && m_in_use.size() <= 3) addUseCellToTop(o <= m_scroll_start_x);
  refreshVisibleCellAppearance(d, o <= m_scroll_start_x ? 1 : 0);
}

void VmpPageFlowView::scroll_view_did_end_decelerating(platform::ui::ScrollView& s) {
  const double o = s.content_offset().x;
  const double w = s.bounds().size.width;
  // The content is three pages wide, so an offset of 2 * w means slot 2 has been reached and 0
  // means slot 0. Anything between changes no page.
  if (o >= 2 * w) {
    m_current = validPageValue(m_current + 1);
    if (m_type == 0)
      refreshVisibleCells(0);
    else
      settleScaled(true);
  }
  if (o <= 0) {
    m_current = validPageValue(m_current - 1);
    if (m_type == 0)
      refreshVisibleCells(1);
    else
      settleScaled(false);
  }
  // Back on the centre page: the fourth view a drag showed goes back to its
  // queue end, so that the next drag finds the three views at rest.
  if (m_type == 1 && m_added) deleteUseCellfromTop(m_added_to_top);
  if (auto d = m_delegate.lock()) d->didScrollToPage(m_current, *this);
  // The new current page now stands in slot 1, so going back to offset w shows the same picture.
  // The start is set first, so a scroll report raised by the offset change measures a distance of
  // zero.
  m_scroll_start_x = w;
  s.set_content_offset({w, 0});
}

// Shifts the type 1 list by one page: add at the end being approached, then remove at the other.
// With five pages, a step forward turns 4, 0, 1 into 4, 0, 1, 2 and then 0, 1, 2.
void VmpPageFlowView::settleScaled(bool toNext) {
  if (m_in_use.size() >= 3) {
    // The fourth view must stand at the end the move came from: a drag that
    // showed the other end first (and turned back), or a step too long to
    // show one at all, would otherwise leave the old page in the centre.
    if (m_added && m_added_to_top == toNext) deleteUseCellfromTop(m_added_to_top);
    if (!m_added) addUseCellToTop(!toNext);
  }
  deleteUseCellfromTop(toNext);
}

// Direction 1 means moving towards the previous page, 0 towards the next. The centre page shrinks
// and darkens as the approached one grows and clears: at 0.6 of a page the insets are 6 and 4, the
// shade 0.3 and 0.2.
void VmpPageFlowView::refreshVisibleCellAppearance(double distance, int direction) {
  // A scroll reported before the carousel has its page width divided by
  // zero: the views were scaled by NaN or infinity and lost their frames.
  if (m_in_use.size() < 3 || m_page.width <= 0) return;
  const double p = distance / m_page.width;
  const std::size_t n = m_in_use.size();
  Animator::animate(kCellAnimationDuration, [&] {
    // Going back, a fourth view may have been put in front, so the pages are counted from the end
    // of the list; going forward it is appended, and counting from the start stays right.
    if (direction != 0) {
      scaleCell(*m_in_use[n - 2], 10 * p, 1);
      resetBackViewAlpha(*m_in_use[n - 2], 0.5 * p);
      scaleCell(*m_in_use[n - 3], 10 * (1 - p), 0);
      resetBackViewAlpha(*m_in_use[n - 3], 0.5 * (1 - p));
    } else {
      scaleCell(*m_in_use[1], 10 * p, 1);
      resetBackViewAlpha(*m_in_use[1], 0.5 * p);
      scaleCell(*m_in_use[2], 10 * (1 - p), 2);
      resetBackViewAlpha(*m_in_use[2], 0.5 * (1 - p));
    }
  });
}

// Puts a fourth view at the front (slot -1) or the back (slot 3). With four or more pages it comes
// from the matching end of the queue, which keeps the page order.
void VmpPageFlowView::addUseCellToTop(bool toTop) {
  if (m_count >= 4) {
    if (m_reuse.empty()) return;
    ViewPtr cell = toTop ? m_reuse.front() : m_reuse.back();
    cell->set_frame(m_type == 1 ? insetSlotRect(toTop ? -1 : 3) : slotRect(toTop ? -1 : 3));
    fixCaption(*cell);
    m_scroll->add_subview(cell);
    if (toTop) {
      m_in_use.insert(m_in_use.begin(), cell);
      m_reuse.pop_front();
    } else {
      m_in_use.push_back(cell);
      m_reuse.pop_back();
    }
  } else if (m_count == 3) {
    // With three pages nothing is parked, so the view from the opposite end moves over and is
    // listed twice: A, B, C becomes C, A, B, C. One entry goes again in deleteUseCellfromTop.
    if (m_in_use.empty()) return;
    ViewPtr cell = toTop ? m_in_use.back() : m_in_use.front();
    if (m_type == 1) {
      cell->set_frame(insetSlotRect(toTop ? -1 : 3));
      fixCaption(*cell);
    }
    if (toTop)
      m_in_use.insert(m_in_use.begin(), cell);
    else
      m_in_use.push_back(cell);
  } else {
    return;
  }
  // Remembered so that the extra view can be taken off again, and from the proper end.
  m_added = true;
  m_added_to_top = toTop;
}

void VmpPageFlowView::deleteUseCellfromTop(bool fromTop) {
  // Acts only after a matching addUseCellToTop; otherwise it would cut the list below three.
  if (!m_added) return;
  m_added = false;
  if (m_in_use.empty()) return;
  ViewPtr taken;
  if (fromTop) {
    taken = m_in_use.front();
    m_in_use.erase(m_in_use.begin());
  } else {
    taken = m_in_use.back();
    m_in_use.pop_back();
  }
  // Puts the remaining views at rest: index 1 full size without shade, the others inset and half
  // shaded. With three pages this also brings the view that was listed twice back to the slot of
  // its remaining entry.
  for (std::size_t k = 0; k < m_in_use.size(); ++k) {
    if (k == 1) {
      scaleCell(*m_in_use[k], 0, 1);
      resetBackViewAlpha(*m_in_use[k], 0);
    } else {
      scaleCell(*m_in_use[k], kSideInset, double(k));
      resetBackViewAlpha(*m_in_use[k], 0.5);
    }
  }
  // A view taken off one end is parked at the same end of the queue, where it is the next to
  // return from that side. With three pages it is still in use and must stay in the scroll view.
  if (m_count >= 4) {
    if (fromTop) {
      taken->set_frame(slotRect(0));
      m_reuse.push_front(taken);
    } else {
      taken->set_frame(slotRect(2));
      m_reuse.push_back(taken);
    }
    taken->remove_from_superview();
  }
}

// Rotates the plain pages after a drag, direction 1 for the previous page and 0 for the next. With
// five pages in use as 4, 0, 1 and parked as 3, 2, direction 1 gives 3, 4, 0 and 2, 1; direction 0
// gives 0, 1, 2 and 4, 3.
void VmpPageFlowView::refreshVisibleCells(int direction) {
  if (direction != 0 && direction != 1) return;
  if (m_count >= 4) {
    if (m_in_use.size() < 3 || m_reuse.empty()) return;
    if (direction == 1) {
      ViewPtr taken = m_in_use.back();
      m_in_use.pop_back();
      for (std::size_t k = 0; k < m_in_use.size(); ++k) m_in_use[k]->set_frame(slotRect(double(k) + 1));
      ViewPtr head = m_reuse.front();
      head->set_frame(slotRect(0));
      m_scroll->add_subview(head);
      m_in_use.insert(m_in_use.begin(), head);
      // The incoming view leaves the queue before the outgoing one enters; with four pages the
      // queue holds a single view that is both front and back.
      m_reuse.pop_front();
      taken->set_frame(slotRect(2));
      m_reuse.push_back(taken);
      taken->remove_from_superview();
      m_reuse.front()->set_frame(slotRect(0));
    } else {
      ViewPtr taken = m_in_use.front();
      m_in_use.erase(m_in_use.begin());
      for (std::size_t k = 0; k < m_in_use.size(); ++k) m_in_use[k]->set_frame(slotRect(double(k)));
      ViewPtr tail = m_reuse.back();
      tail->set_frame(slotRect(2));
      m_scroll->add_subview(tail);
      m_in_use.push_back(tail);
      m_reuse.pop_back();
      taken->set_frame(slotRect(0));
      m_reuse.push_front(taken);
      taken->remove_from_superview();
      m_reuse.back()->set_frame(slotRect(2));
    }
    return;
  }
  if (m_count != 3 || m_in_use.empty()) return;
  // With three pages only the order changes: the view at the far end jumps to the near side and
  // the other two shift by one slot.
  if (direction == 1) {
    for (std::size_t k = 0; k + 1 < m_in_use.size(); ++k) m_in_use[k]->set_frame(slotRect(double(k) + 1));
    ViewPtr last = m_in_use.back();
    last->set_hidden(true);
    last->set_frame(slotRect(0));
    last->set_hidden(false);
    m_in_use.pop_back();
    m_in_use.insert(m_in_use.begin(), last);
  } else {
    ViewPtr first = m_in_use.front();
    first->set_hidden(true);
    first->set_frame(slotRect(2));
    first->set_hidden(false);
    for (std::size_t k = 1; k < m_in_use.size(); ++k) m_in_use[k]->set_frame(slotRect(double(k) - 1));
    m_in_use.erase(m_in_use.begin());
    m_in_use.push_back(first);
  }
}

// Returns whether a move was started; the argument plays no part. Both paths need three views in
// place, and the one for four or more pages also needs a parked one.
bool VmpPageFlowView::scrollToNextPage(std::int64_t) {
  // A finger on the pages owns them: a move now would re-frame the views the
  // drag is scaling and leave the centre showing another page.
  if (m_scroll->dragging()) return false;
  if (m_count >= 4) {
    if (m_reuse.empty() || m_in_use.size() < 3) return false;
    autoScrollToNext();
    return true;
  }
  if (m_in_use.size() < 3) return false;
  autoScrollToNextWhenMinCells();
  return true;
}

// Sets the end positions of an automatic step forward. In type 1 the leaving page is still first
// in the list, so entry k goes to slot k - 1 and entry 2 becomes the centre. In type 0 the list
// has already been rotated, so entry k goes to slot k.
void VmpPageFlowView::moveInUseForward() {
  for (std::size_t k = 0; k < m_in_use.size(); ++k) {
    auto& cell = *m_in_use[k];
    if (m_type == 1) {
      const bool centre = k == 2;
      scaleCell(cell, centre ? 0 : kSideInset, double(k) - 1);
      resetBackViewAlpha(cell, centre ? 0 : 0.5);
    } else {
      cell.set_frame(slotRect(double(k)));
    }
  }
}

// Brings in the page from the back of the queue at slot 3 and slides the views one slot left.
// Dragging is off until the completion runs, so a finger cannot disturb the lists meanwhile.
void VmpPageFlowView::autoScrollToNext() {
  m_scroll->set_scroll_enabled(false);
  ViewPtr tail = m_reuse.back();
  if (m_type == 1) {
    tail->set_frame(insetSlotRect(3));
    fixCaption(*tail);
  } else {
    tail->set_frame(slotRect(3));
  }
  m_scroll->add_subview(tail);
  m_in_use.push_back(tail);
  m_reuse.pop_back();
  if (m_type == 0) {
    m_reuse.push_front(m_in_use.front());
    m_in_use.erase(m_in_use.begin());
  }
  // Changed before the animation, so a tap during the move reports the incoming page.
  m_current = validPageValue(m_current + 1);
  std::weak_ptr<VmpPageFlowView> weak = self<VmpPageFlowView>();
  // The completion can run after the carousel is gone, hence the weak pointer.
  Animator::animate(kMoveDuration, [&] { moveInUseForward(); }, [weak](bool) {
    auto me = weak.lock();
    if (!me) return;
    me->m_scroll->set_scroll_enabled(true);
    // In type 1 the leaving page had to stay listed to be shrunk during the move; only now is it
    // parked. Type 0 parked it before the animation.
    if (me->m_type == 1 && !me->m_in_use.empty()) {
      ViewPtr first = me->m_in_use.front();
      me->m_in_use.erase(me->m_in_use.begin());
      me->m_reuse.push_front(first);
      first->remove_from_superview();
    }
    if (!me->m_reuse.empty()) me->m_reuse.back()->set_frame(me->slotRect(2));
  });
}

// The step forward for exactly three pages, where no parked view can come in from the right.
void VmpPageFlowView::autoScrollToNextWhenMinCells() {
  m_scroll->set_scroll_enabled(false);
  m_current = validPageValue(m_current + 1);
  std::weak_ptr<VmpPageFlowView> weak = self<VmpPageFlowView>();
  if (m_type == 1) {
    // The first page has to slide out on the left and come in on the right in one move, which a
    // single view cannot do, so a copy of a picture page takes the incoming place.
    ViewPtr first = m_in_use.front();
    ViewPtr copy;
    if (auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(first)) copy = copyView(*image);
    if (!copy) copy = first; // not a picture page: the page itself goes round
    copy->set_frame(insetSlotRect(3));
    fixCaption(*copy);
    m_scroll->add_subview(copy);
    m_in_use.push_back(copy);
    Animator::animate(kMoveDuration, [&] { moveInUseForward(); }, [weak](bool finished) {
      auto me = weak.lock();
      if (!me) return;
      me->m_scroll->set_scroll_enabled(true);
      if (!finished || me->m_in_use.empty()) return;
      // The original has left the centre area and the copy replaces it. If no copy could be made,
      // the same view is also the last entry and must stay in the scroll view.
      ViewPtr head = me->m_in_use.front();
      me->m_in_use.erase(me->m_in_use.begin());
      if (std::find(me->m_in_use.begin(), me->m_in_use.end(), head) == me->m_in_use.end())
        head->remove_from_superview();
    });
  } else if (m_type == 0) {
    ViewPtr first = m_in_use.front();
    first->set_hidden(true);
    // The jump from slot 0 to slot 3 comes before the animation, so only the step from 3 to 2 is
    // animated.
    first->set_frame(slotRect(3));
    first->set_hidden(false);
    m_in_use.erase(m_in_use.begin());
    m_in_use.push_back(first);
    Animator::animate(kMoveDuration, [&] { moveInUseForward(); }, [weak](bool) {
      if (auto me = weak.lock()) me->m_scroll->set_scroll_enabled(true);
    });
  }
}

void VmpPageFlowView::scrollToPrePage(std::int64_t) {
  // As in scrollToNextPage: a move under a dragging finger re-framed the
  // views the drag scales and left the centre showing another page.
  if (m_scroll->dragging()) return;
  std::weak_ptr<VmpPageFlowView> weak = self<VmpPageFlowView>();
  if (m_count >= 4) {
    if (m_reuse.empty()) return;
    // The front of the queue is the page before slot 0; it starts at slot -1 and slides in from
    // the left.
    ViewPtr head = m_reuse.front();
    head->set_frame(slotRect(-1));
    m_scroll->add_subview(head);
    m_in_use.insert(m_in_use.begin(), head);
    m_reuse.pop_front();
    if (m_in_use.size() < 3) return;
    m_current = validPageValue(m_current - 1);
    Animator::animate(
        kMoveDuration,
        [&] {
          // Four entries take slots 0 to 3, then the last is parked at the back of the queue. Five
          // pages in use as 4, 0, 1 and parked as 3, 2 end as 3, 4, 0 and 2, 1.
          for (std::size_t k = 0; k < m_in_use.size(); ++k) m_in_use[k]->set_frame(slotRect(double(k)));
          ViewPtr last = m_in_use.back();
          last->set_frame(slotRect(2));
          m_reuse.push_back(last);
          m_in_use.pop_back();
          last->remove_from_superview();
        },
        [weak](bool) {
          auto me = weak.lock();
          if (me && !me->m_reuse.empty()) me->m_reuse.front()->set_frame(me->slotRect(0));
        });
    return;
  }
  if (m_in_use.empty()) return;
  m_current = validPageValue(m_current - 1);
  Animator::animate(
      kMoveDuration,
      [&] {
        // The three views move to slots 1, 2 and 3; the completion then carries the one in slot 3
        // round to slot 0. Pages 2, 0, 1 end as 1, 2, 0.
        for (std::size_t k = m_in_use.size(); k-- > 0;) m_in_use[k]->set_frame(slotRect(double(k) + 1));
      },
      [weak](bool) {
        auto me = weak.lock();
        if (!me || me->m_in_use.empty()) return;
        ViewPtr last = me->m_in_use.back();
        last->set_hidden(true);
        last->set_frame(me->slotRect(0));
        last->set_hidden(false);
        me->m_in_use.pop_back();
        me->m_in_use.insert(me->m_in_use.begin(), last);
      });
}

// Sends touches anywhere in the carousel to the scroll view, so a drag can also begin on a
// neighbour outside the scroll view's own frame.
std::shared_ptr<View> VmpPageFlowView::hit_test(platform::ui::Point p) {
  if (hidden() || !user_interaction_enabled() || !point_inside(p)) return nullptr;
  const Rect f = m_scroll->frame();
  // Converts to content coordinates: with the scroll view at x = 20 and offset 280, a touch at 50
  // becomes 310.
  const platform::ui::Point q{p.x - f.origin.x + m_scroll->content_offset().x,
                              p.y - f.origin.y + m_scroll->content_offset().y};
  if (m_scroll->bounds().contains(q)) {
    if (auto hit = m_scroll->hit_test(q)) return hit;
  }
  return m_scroll;
}

void VmpPageFlowView::handleTap() {
  if (auto d = m_delegate.lock()) d->didSelectItemAtIndex(m_current, *this);
}

// Builds a stand-alone twin that shares the picture. Only direct children whose class name is
// exactly "Label" or "View" are carried over, and the label takes its frame and text from the
// original but a fixed style.
std::shared_ptr<platform::ui::ImageView> VmpPageFlowView::copyView(const platform::ui::ImageView& view) {
  auto copy = std::make_shared<platform::ui::ImageView>(view.frame(), view.image());
  copy->set_tag(0);
  for (const auto& sub : view.subviews()) {
    if (sub->class_name() == "Label") {
      const auto& label = static_cast<const platform::ui::Label&>(*sub);
      auto l = std::make_shared<platform::ui::Label>(label.frame(), label.text());
      l->set_font(platform::ui::Font("HelveticaNeue", 14));
      l->set_text_color(platform::ui::Color::white());
      l->set_background_color(platform::ui::Color::rgba(0, 0, 0, 0.5));
      l->set_number_of_lines(0);
      l->set_line_break_mode(platform::ui::LineBreakMode::kTruncateTail);
      // The tags let fixCaption and resetBackViewAlpha find the caption and the shade in the copy
      // as they do in a page.
      l->set_tag(1);
      copy->add_subview(l);
    } else if (sub->class_name() == "View") {
      auto v = std::make_shared<View>(sub->frame());
      v->set_alpha(sub->alpha());
      v->set_background_color(platform::ui::Color::black());
      v->set_tag(2);
      copy->add_subview(v);
    }
  }
  return copy;
}
