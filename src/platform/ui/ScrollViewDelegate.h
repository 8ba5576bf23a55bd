#pragma once
// What a scroll view tells its delegate (held weakly). Every method has a
// do-nothing default. Main thread.

namespace platform::ui {

class ScrollView;

class ScrollViewDelegate {
public:
  virtual ~ScrollViewDelegate() = default;
  // After every change of the content offset.
  virtual void scroll_view_did_scroll(ScrollView&) {}
  // A finger starts dragging the content.
  virtual void scroll_view_will_begin_dragging(ScrollView&) {}
  // The finger lifted; `will_decelerate` when the content is still going
  // to move (back inside its edges or onto a page). The delegate may still
  // change the insets here: the content settles within the new ones.
  virtual void scroll_view_did_end_dragging(ScrollView&, bool /*will_decelerate*/) {}
  // The content came to rest after a drag that decelerated.
  virtual void scroll_view_did_end_decelerating(ScrollView&) {}
};

}  // namespace platform::ui
