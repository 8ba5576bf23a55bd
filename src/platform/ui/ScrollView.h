#pragma once
// A view whose bounds origin is the scrolled offset into a content area of
// `content_size`. Programmatic offsets are taken as given; drags
// (scroll_by, as a finger would) stay within the content and its insets and,
// with paging, end on a whole page. `on_scroll` runs after every change of
// the offset. Main thread.
//
// A finger drag (begin_dragging, drag_by, end_dragging; Window's touch API
// drives them) moves the content with the finger along each axis whose
// content is larger than the view, or whose always_bounce flag is on; with
// bounces() it may pass the edges (no rubber-band damping, so a pull of 65
// points shows an offset of -65 plus the top inset), and on lifting it
// settles back within the insets, or onto a page, telling the delegate at
// each step. With the directional lock a drag that starts mostly along one
// axis keeps to it. While a finger drags, the renderer draws a scroll
// indicator along the bottom (horizontal) and right (vertical) edges for
// each axis that moves and is shown.

#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

// How the indicators are drawn: dark with a light edge (the default), plain
// black, or white for content on a dark background.
enum class ScrollIndicatorStyle { kDefault = 0, kBlack = 1, kWhite = 2 };

class ScrollView : public View {
public:
  // As on the device, a scroll view clips what it holds to its bounds (a
  // caller may turn that off).
  ScrollView() { init_defaults(); }
  explicit ScrollView(const Rect& frame) : View(frame) { init_defaults(); }
  std::string class_name() const override { return "ScrollView"; }

  Size content_size() const { return m_content_size; }
  void set_content_size(Size size) { m_content_size = size; }
  EdgeInsets content_inset() const { return m_inset; }
  void set_content_inset(const EdgeInsets& inset) { m_inset = inset; }
  Point content_offset() const { return bounds().origin; }
  void set_content_offset(Point offset);
  // Animated: the offset (and the delegate's news) changes at once, the
  // drawn content slides there over 0.3 s.
  void set_content_offset(Point offset, bool animated);
  bool scroll_enabled() const { return m_scroll_enabled; }
  void set_scroll_enabled(bool on) { m_scroll_enabled = on; }
  bool paging_enabled() const { return m_paging; }
  void set_paging_enabled(bool on) { m_paging = on; }

  // The offsets a drag can reach.
  Point min_content_offset() const;
  Point max_content_offset() const;
  // Moves the content by a drag of (dx, dy) content points; false when
  // scrolling is off.
  bool scroll_by(double dx, double dy);
  // The smallest move that shows `rect` (content co-ordinates).
  void scroll_rect_to_visible(const Rect& rect, bool animated = false);

  std::function<void(ScrollView&)> on_scroll;

  std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
  void set_delegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { m_delegate = delegate; }
  bool bounces() const { return m_bounces; }
  void set_bounces(bool on) { m_bounces = on; }
  bool dragging() const { return m_dragging; }
  // A finger is down on the content (not on a control in it), dragging or
  // not yet; the window sets it for the nearest scroll view under a touch.
  bool tracking() const { return m_tracking; }
  void set_tracking(bool on) { m_tracking = on; }
  // The content is still moving after the finger lifted: here only while
  // the delegate hears of the drag's end, as the content then settles at once.
  bool decelerating() const { return m_decelerating; }
  // Whether a drag may pull content that fits the view on that axis (with
  // bounces()). Off for a plain scroll view; lists turn the vertical one on.
  bool always_bounce_vertical() const { return m_always_bounce_vertical; }
  void set_always_bounce_vertical(bool on) { m_always_bounce_vertical = on; }
  bool always_bounce_horizontal() const { return m_always_bounce_horizontal; }
  void set_always_bounce_horizontal(bool on) { m_always_bounce_horizontal = on; }
  // A drag whose first move is at least twice as long on one axis as on
  // the other moves along that axis only, until the finger lifts.
  bool directional_lock_enabled() const { return m_directional_lock; }
  void set_directional_lock_enabled(bool on) { m_directional_lock = on; }
  bool shows_horizontal_scroll_indicator() const { return m_horizontal_indicator; }
  void set_shows_horizontal_scroll_indicator(bool on) { m_horizontal_indicator = on; }
  bool shows_vertical_scroll_indicator() const { return m_vertical_indicator; }
  void set_shows_vertical_scroll_indicator(bool on) { m_vertical_indicator = on; }
  ScrollIndicatorStyle indicator_style() const { return m_indicator_style; }
  void set_indicator_style(ScrollIndicatorStyle style) { m_indicator_style = style; }
  // The indicators to draw now, in bounds co-ordinates: none unless a
  // finger is dragging; one per shown axis that follows the finger, its
  // length the visible share of the content and its place the offset's.
  std::vector<Rect> scroll_indicator_rects() const;

  // A finger drag: false (and nothing happens) when scrolling is off.
  bool begin_dragging();
  // The finger moved by (dx, dy) points: the content moves with it.
  void drag_by(double dx, double dy);
  // The finger lifted: the delegate hears of the end, then the content
  // settles (see above).
  void end_dragging();
  // Scrolls to the top edge (the status-bar tap).
  void scroll_to_top();

  // A scroll view handles the touches on it and on its content itself (the
  // window drives its drags): the phases stop here.
  void touches_began(const std::vector<TouchPoint>&) override {}
  void touches_moved(const std::vector<TouchPoint>&) override {}
  void touches_ended(const std::vector<TouchPoint>&) override {}
  void touches_cancelled(const std::vector<TouchPoint>&) override {}

  void dump_attributes(std::vector<std::string>& out) const override;

private:
  // Clips its content and follows several fingers, as the device's does.
  void init_defaults() {
    set_clips_to_bounds(true);
    set_multiple_touch_enabled(true);
  }

  enum class Lock { kNone, kUndecided, kHorizontal, kVertical };
  Point clamp(Point p) const;
  Point settled(Point p) const;
  // Whether a drag moves the content along x / y.
  bool drags_horizontally() const;
  bool drags_vertically() const;

  Size m_content_size;
  EdgeInsets m_inset;
  bool m_scroll_enabled = true;
  bool m_paging = false;
  bool m_bounces = true;
  bool m_dragging = false;
  bool m_tracking = false;
  bool m_decelerating = false;
  bool m_always_bounce_vertical = false;
  bool m_always_bounce_horizontal = false;
  bool m_directional_lock = false;
  bool m_horizontal_indicator = true;
  bool m_vertical_indicator = true;
  ScrollIndicatorStyle m_indicator_style = ScrollIndicatorStyle::kDefault;
  Lock m_lock = Lock::kNone;
  std::weak_ptr<ScrollViewDelegate> m_delegate;
};

} // namespace platform::ui
