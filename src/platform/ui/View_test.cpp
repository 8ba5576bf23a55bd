/*
 * Checks the view tree and the controls built on it by making small trees in memory and comparing
 * frames, tags and counters with numbers worked out by hand. Views carry integer tags, so order
 * and hit results can be compared as plain numbers. Inside a test the statements depend on the
 * ones before them, since they keep changing the same tree. Callbacks bump local counters that
 * show whether an action, a layout or a scroll event ran.
 */
#include "platform/ui/View.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// The tag defaults to 0, the number the hit test cases use for no view, so views that must be told
// apart get a tag from 1 up.
std::shared_ptr<View> make_view(Rect frame, int tag = 0) {
  auto v = std::make_shared<View>(frame);
  v->set_tag(tag);
  return v;
}

// Lists the direct subviews from back to front: the last tag belongs to the view on top.
std::vector<int> tags(const View& v) {
  std::vector<int> out;
  for (const auto& s : v.subviews()) out.push_back(s->tag());
  return out;
}

TEST(View, HierarchyMovesViewsAndRefusesCycles) {
  auto root = make_view({0, 0, 100, 100}, 1);
  auto a = make_view({0, 0, 10, 10}, 2), b = make_view({0, 0, 10, 10}, 3), c = make_view({0, 0, 10, 10}, 4);
  root->add_subview(a);
  root->add_subview(b);
  root->insert_subview(c, 0);
  EXPECT_EQ(tags(*root), (std::vector<int>{4, 2, 3}));
  root->add_subview(c);  // again: moves to the top
  EXPECT_EQ(tags(*root), (std::vector<int>{2, 3, 4}));
  // From {2, 3, 4} this gives {3, 4, 2}, and sending c to the back then gives {4, 3, 2}.
  root->bring_subview_to_front(*a);
  root->send_subview_to_back(*c);
  EXPECT_EQ(tags(*root), (std::vector<int>{4, 3, 2}));

  b->add_subview(a);  // moved out of root
  EXPECT_EQ(tags(*root), (std::vector<int>{4, 3}));
  EXPECT_EQ(a->superview(), b);
  a->add_subview(root);  // root is an ancestor of a: refused
  a->add_subview(a);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(root->view_with_tag(2), a);
  EXPECT_EQ(root->view_with_tag(9), nullptr);

  std::weak_ptr<View> weak = a;
  // The local pointer must go as well, since it also keeps the view alive; expiry then shows that
  // b let go of its reference.
  a->remove_from_superview();
  a.reset();
  EXPECT_TRUE(weak.expired());  // the superview held the only other reference
}

TEST(View, FrameBoundsAndConversions) {
  auto root = make_view({0, 0, 200, 200});
  auto scroll = std::make_shared<ScrollView>(Rect{10, 20, 100, 100});
  auto child = make_view({30, 40, 10, 10});
  root->add_subview(scroll);
  scroll->add_subview(child);
  scroll->set_content_offset(Point{0, 25});
  EXPECT_EQ(scroll->frame(), (Rect{10, 20, 100, 100}));  // the offset moves content, not the frame
  // The child's origin (30, 40) less the offset of 25 is (30, 15), and the scroll view's own
  // origin (10, 20) brings it to (40, 35).
  EXPECT_EQ(child->convert_point_to(Point{0, 0}, root.get()), (Point{40, 35}));
  EXPECT_EQ(child->convert_point_to(Point{0, 0}, nullptr), (Point{40, 35}));
  EXPECT_EQ(root->convert_point_to(Point{40, 35}, child.get()), (Point{0, 0}));
  EXPECT_EQ(child->convert_point_from(Point{40, 35}, root.get()), (Point{0, 0}));

  // A transform turns about the centre; the frame is its bounding box.
  child->set_transform(AffineTransform::scale(2, 2));
  // The centre (35, 45) stays put and the size doubles to 20, so the origin moves back to (25,
  // 35).
  EXPECT_EQ(child->frame(), (Rect{25, 35, 20, 20}));
  EXPECT_EQ(child->convert_rect_to(Rect{0, 0, 10, 10}, scroll.get()), (Rect{25, 35, 20, 20}));
}

// The parent grows by 100 across and 50 down, and the flexible parts of an axis split that growth
// evenly. In the last case the width takes the whole 100, while top margin and height take 25
// each: 10 becomes 35 and 20 becomes 45.
TEST(View, AutoresizingSharesTheChangeAmongFlexibleParts) {
  struct Case {
    Autoresizing mask;
    Rect after;
  } cases[] = {
      {Autoresizing::kNone, {10, 10, 20, 20}},
      {Autoresizing::kFlexibleWidth, {10, 10, 120, 20}},
      {Autoresizing::kFlexibleLeftMargin, {110, 10, 20, 20}},
      {Autoresizing::kFlexibleLeftMargin | Autoresizing::kFlexibleRightMargin, {60, 10, 20, 20}},
      {Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight | Autoresizing::kFlexibleTopMargin,
       {10, 35, 120, 45}},
  };
  for (const auto& c : cases) {
    auto parent = make_view({0, 0, 100, 100});
    auto v = make_view({10, 10, 20, 20});
    v->set_autoresizing_mask(c.mask);
    parent->add_subview(v);
    parent->set_frame(Rect{0, 0, 200, 150});
    EXPECT_EQ(v->frame(), c.after) << static_cast<unsigned>(c.mask);
  }
}

class CountingView : public View {
public:
  using View::View;
  int layouts = 0;

protected:
  // Counts instead of laying out, so the number is how often the pass laid out this view.
  void layout_subviews() override { ++layouts; }
};

TEST(View, LayoutPassRunsOncePerChange) {
  auto root = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
  auto child = std::make_shared<CountingView>(Rect{0, 0, 50, 50});
  root->add_subview(child);
  root->layout_if_needed();
  EXPECT_EQ(root->layouts, 1);
  EXPECT_EQ(child->layouts, 1);
  root->layout_if_needed();
  EXPECT_EQ(root->layouts, 1);
  child->set_frame(Rect{5, 5, 50, 50});  // moved, not resized
  root->layout_if_needed();
  EXPECT_EQ(child->layouts, 1);
  // A new size marks the child alone; the pass started at root still reaches it, while root's own
  // count stays at 1.
  child->set_frame(Rect{5, 5, 60, 50});
  root->layout_if_needed();
  EXPECT_EQ(root->layouts, 1);
  EXPECT_EQ(child->layouts, 2);
}

TEST(View, HitTestFindsTheTopmostInteractiveView) {
  auto root = make_view({0, 0, 100, 100}, 1);
  auto under = make_view({0, 0, 50, 50}, 2);
  auto over = make_view({25, 25, 50, 50}, 3);
  auto inner = make_view({10, 10, 10, 10}, 4);
  root->add_subview(under);
  root->add_subview(over);
  over->add_subview(inner);
  struct Case {
    Point p;
    int tag;
  } cases[] = {{{5, 5}, 2}, {{30, 30}, 3}, {{40, 40}, 4}, {{90, 10}, 1}, {{100, 100}, 0}, {{-1, 5}, 0}};
  // (30, 30) lies in both siblings and goes to the later one; (40, 40) is (15, 15) inside over and
  // so falls in inner. (100, 100) misses because the far edges are outside, and tag 0 stands for
  // no hit.
  for (const auto& c : cases) {
    auto hit = root->hit_test(c.p);
    EXPECT_EQ(hit ? hit->tag() : 0, c.tag) << to_string(c.p);
  }
  over->set_user_interaction_enabled(false);  // its subtree too
  EXPECT_EQ(root->hit_test(Point{40, 40})->tag(), 2);
  over->set_user_interaction_enabled(true);
  over->set_hidden(true);
  // (60, 60) lies in over but beyond under's edge at 50, so with over hidden it falls to root.
  EXPECT_EQ(root->hit_test(Point{60, 60})->tag(), 1);
}

TEST(Control, ActionsReachLiveTargetsOnly) {
  struct Target {
    int taps = 0;
    void tapped(Control&) { ++taps; }
  };
  auto button = std::make_shared<Button>(Rect{0, 0, 40, 20}, "OK");
  auto target = std::make_shared<Target>();
  button->add_target<Target>(target, &Target::tapped, ControlEvent::kTouchUpInside);
  int down = 0;
  const auto token = button->add_action(ControlEvent::kTouchDown, [&](Control&) { ++down; });
  button->send_actions(ControlEvent::kTouchDown | ControlEvent::kTouchUpInside);
  EXPECT_EQ(target->taps, 1);
  EXPECT_EQ(down, 1);
  button->set_enabled(false);
  button->send_actions(ControlEvent::kTouchUpInside);
  EXPECT_EQ(target->taps, 1);
  button->set_enabled(true);
  button->remove_action(token);
  target.reset();  // a gone target is skipped
  button->send_actions(ControlEvent::kTouchDown | ControlEvent::kTouchUpInside);
  EXPECT_EQ(down, 1);
}

TEST(Label, FitsItsTextAndWrapsWhenAllowed) {
  auto label = std::make_shared<Label>(Rect{0, 0, 10, 10}, "中文 abc");
  label->set_font(Font::system(10));  // ideographs 10, "a" 5.3, "b" 5.9, "c" 4.6, space 2.6
  EXPECT_EQ(label->size_that_fits(Size{}), (Size{39, 12}));  // one line, rounded up
  label->set_number_of_lines(0);
  EXPECT_EQ(label->size_that_fits(Size{25, 0}), (Size{20, 24}));  // "中文" / "abc"
  // "a" and "b" together take 11.2, more than the 10 allowed, so the word itself breaks; five
  // lines of 12 make 60.
  label->size_to_fit();  // within its own width of 10: "中" "文" "a" "b" "c"
  EXPECT_EQ(label->frame().size, (Size{10, 60}));
}

TEST(Button, StateValuesFallBackToNormal) {
  Button b(ButtonType::kCustom);
  b.set_title("Play");
  b.set_title("Pause", ControlState::kSelected);
  b.set_title_color(Color::red());
  EXPECT_EQ(b.current_title(), "Play");
  b.set_selected(true);
  EXPECT_EQ(b.current_title(), "Pause");
  b.set_enabled(false);  // disabled wins over selected
  EXPECT_EQ(b.state(), ControlState::kDisabled);
  // No title was set for disabled, so it falls to the normal one and not to the selected one.
  EXPECT_EQ(b.current_title(), "Play");
  // A colour taken over from normal is dimmed to half for disabled, but kept as it is for
  // highlighted.
  EXPECT_EQ(b.title_color(ControlState::kDisabled), Color::red().with_alpha(0.5));
  EXPECT_EQ(b.title_color(ControlState::kHighlighted), Color::red());
}

TEST(Window, TapReachesTheControlUnderTheFinger) {
  auto window = Window::make(Rect{0, 0, 300, 200});
  auto button = std::make_shared<Button>(Rect{50, 50, 100, 40}, "Play");
  auto badge = std::make_shared<Label>(Rect{5, 5, 20, 20}, "1");  // inside the button
  button->add_subview(badge);
  window->add_subview(button);
  int taps = 0;
  button->add_action(ControlEvent::kTouchUpInside, [&](Control&) { ++taps; });
  EXPECT_EQ(window->tap(Point{60, 60}), nullptr);  // hidden until shown
  window->make_key_and_visible();
  // The badge covers (55, 55) to (75, 75) in the window. tap() returns the view that was hit,
  // while the touch counts for the button around it.
  EXPECT_EQ(window->tap(Point{60, 60}), badge);
  EXPECT_EQ(window->tap(Point{140, 80}), button);
  window->tap(Point{10, 10});
  EXPECT_EQ(taps, 2);
  button->set_enabled(false);
  window->tap(Point{60, 60});
  EXPECT_EQ(taps, 2);
}

TEST(Responder, ChainRunsThroughControllersToTheWindow) {
  auto window = Window::make();
  auto vc = std::make_shared<ViewController>();
  window->set_root_view_controller(vc);
  auto label = std::make_shared<Label>(Rect{0, 0, 10, 10});
  vc->view()->add_subview(label);
  EXPECT_EQ(label->next_responder(), vc->view());
  EXPECT_EQ(vc->view()->next_responder(), vc);
  EXPECT_EQ(vc->next_responder(), window);
  EXPECT_EQ(window->next_responder(), nullptr);
  EXPECT_EQ(label->window(), window);
}

TEST(ScrollView, DragsStayInsideContentAndPage) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 50});
  scroll->set_content_size(Size{400, 50});
  int events = 0;
  scroll->on_scroll = [&](ScrollView&) { ++events; };
  scroll->scroll_by(1000, 0);
  // The furthest offset is content less view: 400 - 100 across and 50 - 50 down, which is why the
  // 30 asked for below has no effect.
  EXPECT_EQ(scroll->content_offset(), (Point{300, 0}));
  scroll->scroll_by(-1000, 30);
  EXPECT_EQ(scroll->content_offset(), (Point{0, 0}));
  scroll->set_paging_enabled(true);
  // 160 lies between the pages at 100 and 200 and settles on the nearer one.
  scroll->scroll_by(160, 0);
  EXPECT_EQ(scroll->content_offset(), (Point{200, 0}));
  scroll->scroll_rect_to_visible(Rect{20, 0, 10, 10});
  EXPECT_EQ(scroll->content_offset(), (Point{20, 0}));
  EXPECT_EQ(events, 4);
  scroll->set_scroll_enabled(false);
  EXPECT_FALSE(scroll->scroll_by(10, 0));
}

}  // namespace
}  // namespace platform::ui
