#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace gesture_test {

// A shown window with one 200x200 view at (50,50); recognisers log
// "<kind>:<state>" on every action.
class Gestures : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    runloop::RunLoop::main().run_until_idle();
    m_window->set_hidden(false);
    m_window->add_subview(m_view);
  }

  template <class R> std::shared_ptr<R> attach(std::shared_ptr<View> to = nullptr) {
    auto r = std::make_shared<R>();
    r->add_action(
        [this](GestureRecognizer& g) { m_log.push_back(g.kind() + ":" + to_string(g.state())); });
    (to ? to : m_view)->add_gesture_recognizer(r);
    return r;
  }

  std::vector<std::string> take() { return std::exchange(m_log, {}); }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<Window> m_window = Window::make(Rect{0, 0, 400, 400});
  std::shared_ptr<View> m_view = std::make_shared<View>(Rect{50, 50, 200, 200});
  std::vector<std::string> m_log;
};

using Strings = std::vector<std::string>;

TEST_F(Gestures, TapsSingleAndDoubleWithinTheGap) {
  auto single = attach<TapGestureRecognizer>();
  m_window->tap({100, 100});
  EXPECT_EQ(take(), Strings{"tap:ended"});
  m_window->tap({10, 10});                   // outside the view
  m_window->drag({100, 100}, {130, 100}, 3); // moved: not a tap
  EXPECT_EQ(take(), Strings{});

  m_view->remove_gesture_recognizer(*single);
  auto dbl = attach<TapGestureRecognizer>();
  dbl->set_number_of_taps_required(2);
  m_window->tap({100, 100});
  m_clock->advance_seconds(0.2);
  m_window->tap({102, 101});
  EXPECT_EQ(take(), Strings{"tap:ended"});
  m_window->tap({100, 100});
  m_clock->advance_seconds(0.5); // too slow: the count starts again
  m_window->tap({100, 100});
  EXPECT_EQ(take(), Strings{});
  m_clock->advance_seconds(0.1);
  m_window->tap({100, 100});
  EXPECT_EQ(take(), Strings{"tap:ended"});
}

TEST_F(Gestures, LongPressBeginsOnTheClockAndFailsWhenMoved) {
  auto press = attach<LongPressGestureRecognizer>();
  m_window->touch_down(0, {100, 100});
  m_clock->advance_seconds(0.49);
  EXPECT_EQ(press->state(), GestureState::kPossible);
  m_clock->advance_seconds(0.02);
  EXPECT_EQ(take(), Strings{"long-press:began"});
  m_window->touch_move(0, {140, 100}); // after it began, moves are changes
  m_window->touch_up(0, {140, 100});
  EXPECT_EQ(take(), (Strings{"long-press:changed", "long-press:ended"}));
  EXPECT_EQ(press->state(), GestureState::kPossible) << "reset for the next press";

  m_window->touch_down(0, {100, 100});
  m_window->touch_move(0, {115, 100}); // beyond the allowed movement
  m_clock->advance_seconds(1);
  m_window->touch_up(0, {115, 100});
  m_window->touch_down(0, {100, 100});
  m_clock->advance_seconds(0.3);
  m_window->touch_up(0, {100, 100}); // lifted early
  m_clock->advance_seconds(1);
  EXPECT_EQ(take(), Strings{});
}

TEST_F(Gestures, PanReportsTranslationInItsView) {
  auto pan = attach<PanGestureRecognizer>();
  m_view->set_transform(AffineTransform::scale(2, 2)); // view points are half the window's
  std::vector<Point> seen;
  pan->add_action(
      [&](GestureRecognizer&) { seen.push_back(pan->translation_in_view(m_view.get())); });
  m_window->touch_down(0, {150, 150});
  m_window->touch_move(0, {155, 150}); // within the slop
  m_clock->advance_seconds(0.1);
  m_window->touch_move(0, {170, 150});
  m_clock->advance_seconds(0.1);
  m_window->touch_move(0, {190, 170});
  EXPECT_EQ(pan->velocity_in_view(nullptr), (Point{200, 200}));
  m_window->touch_up(0, {190, 170});
  EXPECT_EQ(take(), (Strings{"pan:began", "pan:changed", "pan:ended"}));
  EXPECT_EQ(seen, (std::vector<Point>{{10, 0}, {20, 10}, {20, 10}}));
}

// A pan of at most one finger: a second finger before it began makes it
// fail and leaves both to a pinch, even when the first move is large enough
// for both; a second finger after it began cancels it.
TEST_F(Gestures, PanWithAMaximumLeavesMoreFingersToAPinch) {
  auto pan = attach<PanGestureRecognizer>();
  pan->set_maximum_number_of_touches(1);
  attach<PinchGestureRecognizer>();
  m_window->touch_down(1, {100, 150});
  m_window->touch_down(2, {200, 150});
  m_window->touch_move(1, {130, 150}); // the centroid moves 15, the spread 30
  m_window->touch_up(1, {130, 150});
  m_window->touch_up(2, {200, 150});
  EXPECT_EQ(take(), (Strings{"pinch:began", "pinch:ended"}));

  m_window->touch_down(1, {100, 150});
  m_window->touch_move(1, {130, 150});
  m_window->touch_down(2, {200, 150});
  m_window->touch_move(2, {230, 150});
  m_window->touch_up(2, {230, 150});
  m_window->touch_up(1, {130, 150});
  EXPECT_EQ(take(), (Strings{"pan:began", "pan:cancelled"}));
}

TEST_F(Gestures, SwipeDirectionsAndShapes) {
  struct Case {
    const char* name;
    SwipeDirection wanted;
    Point to;
    double seconds;
    bool recognised;
  };
  const Case cases[] = {
      {"right", SwipeDirection::kRight, {200, 105}, 0.1, true},
      {"left wanted, right made", SwipeDirection::kLeft, {200, 100}, 0.1, false},
      {"either way", SwipeDirection::kLeft | SwipeDirection::kRight, {40, 100}, 0.1, true},
      {"up", SwipeDirection::kUp, {100, 40}, 0.1, true},
      {"too crooked", SwipeDirection::kRight, {160, 140}, 0.1, false},
      {"too short", SwipeDirection::kRight, {140, 100}, 0.1, false},
      {"too slow", SwipeDirection::kRight, {200, 100}, 0.8, false},
  };
  for (const auto& c : cases) {
    auto swipe = attach<SwipeGestureRecognizer>();
    swipe->set_direction(c.wanted);
    m_window->touch_down(0, {100, 100});
    m_clock->advance_seconds(c.seconds);
    m_window->touch_move(0, c.to);
    m_window->touch_up(0, c.to);
    EXPECT_EQ(take(), c.recognised ? Strings{"swipe:ended"} : Strings{}) << c.name;
    m_view->remove_gesture_recognizer(*swipe);
  }
}

TEST_F(Gestures, PinchScalesWithTheFingers) {
  auto pinch = attach<PinchGestureRecognizer>();
  std::vector<double> scales;
  pinch->add_action([&](GestureRecognizer&) { scales.push_back(pinch->scale()); });
  m_window->pinch({150, 150}, 40, 120, 4);
  const Strings log = take();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "pinch:began");
  EXPECT_EQ(log.back(), "pinch:ended");
  EXPECT_DOUBLE_EQ(scales.back(), 3.0);
  // One finger is no pinch.
  m_window->drag({100, 100}, {180, 100});
  EXPECT_EQ(take(), Strings{});
}

// A list that counts the taps it takes (as a table selects its rows).
class TapList : public ScrollView {
public:
  using ScrollView::ScrollView;
  bool handle_tap(Point) override {
    ++taps;
    return true;
  }
  int taps = 0;
};

// A second finger on a view that follows one finger is no part of its
// handling: a list with multiple touch off still takes the first finger's
// tap, and a control ends where its own finger was lifted. Scroll views
// follow several fingers unless told otherwise; a plain view or control
// does not; recognisers see every finger either way.
TEST_F(Gestures, ViewsWithMultipleTouchOffFollowOnlyTheFirstFinger) {
  EXPECT_FALSE(View().multiple_touch_enabled());
  EXPECT_FALSE(Button().multiple_touch_enabled());
  EXPECT_TRUE(ScrollView().multiple_touch_enabled());

  auto list = std::make_shared<TapList>(Rect{0, 0, 200, 100});
  list->set_content_size({200, 1000});
  m_view->add_subview(list);
  auto twoFingers = [this](Point first, Point second) {
    m_window->touch_down(0, first);
    m_window->touch_down(1, second);
    m_window->touch_up(0, first);
    m_window->touch_up(1, second);
  };
  twoFingers({100, 80}, {200, 120});
  EXPECT_EQ(list->taps, 0); // several fingers on a list that follows them: no row tap
  list->set_multiple_touch_enabled(false);
  twoFingers({100, 80}, {200, 120});
  EXPECT_EQ(list->taps, 1);

  auto button = std::make_shared<Button>(Rect{10, 110, 80, 40}, "OK");
  m_view->add_subview(button);
  Strings events;
  button->add_action(ControlEvent::kTouchUpInside,
                     [&](Control&) { events.push_back("up-inside"); });
  button->add_action(ControlEvent::kTouchCancel, [&](Control&) { events.push_back("cancel"); });
  // Its finger lifts on it; the other lifts last, far away.
  twoFingers({100, 180}, {240, 240});
  EXPECT_EQ(events, Strings{"up-inside"});
  button->set_multiple_touch_enabled(true);
  events.clear();
  twoFingers({100, 180}, {240, 240});
  EXPECT_EQ(events, Strings{"cancel"});

  // A pinch on a plain view is still seen whole by its recogniser.
  attach<PinchGestureRecognizer>();
  m_window->pinch({150, 230}, 20, 60);
  const Strings log = take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "pinch:ended");
}

// Exclusive touch: a finger that lands on another view while an exclusive
// one follows a finger is dropped whole (a list's tap is not spoiled, no
// recogniser sees it), and so is one that lands on an exclusive view while
// another view follows a finger. A second finger on the same view is not.
TEST_F(Gestures, ExclusiveTouchDropsFingersOnOtherViews) {
  auto list = std::make_shared<TapList>(Rect{0, 0, 200, 100});
  list->set_content_size({200, 1000});
  m_view->add_subview(list);
  auto button = std::make_shared<Button>(Rect{10, 110, 80, 40}, "OK");
  m_view->add_subview(button);
  Strings events;
  button->add_action(ControlEvent::kTouchDown, [&](Control&) { events.push_back("down"); });
  button->add_action(ControlEvent::kTouchUpInside,
                     [&](Control&) { events.push_back("up-inside"); });
  auto twoFingers = [this](Point first, Point second) {
    m_window->touch_down(0, first);
    m_window->touch_down(1, second);
    m_window->touch_up(0, first);
    m_window->touch_up(1, second);
  };

  twoFingers({100, 80}, {100, 180}); // list first, then the button
  EXPECT_EQ(list->taps, 0);
  list->set_exclusive_touch(true);
  twoFingers({100, 80}, {100, 180});
  EXPECT_EQ(list->taps, 1);
  twoFingers({100, 80}, {100, 60}); // both on the exclusive list: it follows both
  EXPECT_EQ(list->taps, 1);
  list->set_exclusive_touch(false);

  // A two-finger tap on the page sees a finger that lands on the button,
  // unless the button has exclusive touch.
  auto twoFingerTap = attach<TapGestureRecognizer>();
  twoFingerTap->set_number_of_touches_required(2);
  twoFingers({200, 230}, {100, 180});
  EXPECT_EQ(take(), Strings{"tap:ended"});
  button->set_exclusive_touch(true);
  twoFingers({200, 230}, {100, 180});
  EXPECT_EQ(take(), Strings{});
  EXPECT_EQ(events, Strings{});
  m_window->tap({100, 180});
  EXPECT_EQ(events, (Strings{"down", "up-inside"}));
}

TEST_F(Gestures, RecognisersTakeTouchesFromControlsAndScrollViewsButNotTheirOwnTaps) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
  scroll->set_content_size({200, 1000});
  m_view->add_subview(scroll);
  auto button = std::make_shared<Button>(Rect{10, 10, 80, 40}, "OK");
  scroll->add_subview(button);
  Strings events;
  button->add_action(ControlEvent::kTouchDown, [&](Control&) { events.push_back("down"); });
  button->add_action(ControlEvent::kTouchUpInside,
                     [&](Control&) { events.push_back("up-inside"); });
  button->add_action(ControlEvent::kTouchCancel, [&](Control&) { events.push_back("cancel"); });

  // A tap recogniser above the button leaves the button's taps alone.
  attach<TapGestureRecognizer>(m_window);
  m_window->tap({80, 80});
  EXPECT_EQ(events, (Strings{"down", "up-inside"}));
  EXPECT_EQ(take(), Strings{});
  m_window->tap({200, 200}); // not on the button: the window's recogniser
  EXPECT_EQ(take(), Strings{"tap:ended"});

  // Dragging from the button scrolls and cancels the button.
  events.clear();
  m_window->drag({80, 80}, {80, 30}, 5);
  EXPECT_EQ(events, (Strings{"down", "cancel"}));
  EXPECT_EQ(scroll->content_offset(), (Point{0, 50}));

  // A pan on the scroll view wins over scrolling.
  attach<PanGestureRecognizer>(scroll);
  events.clear();
  m_window->drag({150, 150}, {150, 100}, 5);
  // The first 10-point step is within the slop.
  EXPECT_EQ(take(),
            (Strings{"pan:began", "pan:changed", "pan:changed", "pan:changed", "pan:ended"}));
  EXPECT_EQ(scroll->content_offset(), (Point{0, 50}));
  ASSERT_EQ(scroll->gesture_recognizers().size(), 1u);
  const std::string dump = dump_tree(*scroll);
  EXPECT_EQ(dump.substr(0, dump.find('\n')),
            "ScrollView frame=(0,0,200x200) content=200x1000 offset=(0,50) gestures=pan");

  // A cancelled sequence cancels a recogniser that began.
  m_window->touch_down(0, {150, 150});
  m_window->touch_move(0, {150, 120});
  m_window->touch_cancel();
  EXPECT_EQ(take(), (Strings{"pan:began", "pan:cancelled"}));
}

// Logs "<name>:<phase>" with the fingers it heard; passes the phases on
// up the chain when `passes` is set.
class PhaseLog : public View {
public:
  PhaseLog(const Rect& frame, std::string name, std::vector<std::string>& log, bool passes)
      : View(frame), m_name(std::move(name)), m_log(log), m_passes(passes) {}
  void touches_began(const std::vector<TouchPoint>& t) override {
    note("began", t);
    if (m_passes) View::touches_began(t);
  }
  void touches_moved(const std::vector<TouchPoint>& t) override {
    note("moved", t);
    if (m_passes) View::touches_moved(t);
  }
  void touches_ended(const std::vector<TouchPoint>& t) override {
    note("ended", t);
    if (m_passes) View::touches_ended(t);
  }
  void touches_cancelled(const std::vector<TouchPoint>& t) override {
    note("cancelled", t);
    if (m_passes) View::touches_cancelled(t);
  }

private:
  void note(const char* phase, const std::vector<TouchPoint>& t) {
    std::string fingers;
    for (const auto& p : t)
      fingers += std::to_string(p.finger);
    m_log.push_back(m_name + ":" + phase + (fingers == "0" ? "" : " " + fingers));
  }
  std::string m_name;
  std::vector<std::string>& m_log;
  bool m_passes;
};

TEST_F(Gestures, TouchPhasesGoToTheHitViewAndUpTheChainUntilAViewKeepsThem) {
  Strings phases;
  auto outer = std::make_shared<PhaseLog>(Rect{0, 0, 200, 200}, "outer", phases, false);
  m_view->add_subview(outer);
  auto inner = std::make_shared<PhaseLog>(Rect{0, 0, 100, 100}, "inner", phases, true);
  outer->add_subview(inner);
  auto plain = std::make_shared<View>(Rect{100, 0, 100, 100});
  outer->add_subview(plain);
  auto button = std::make_shared<Button>(Rect{0, 100, 100, 50}, "OK");
  outer->add_subview(button);
  int pressed = 0;
  button->add_action(ControlEvent::kTouchUpInside, [&](Control&) { ++pressed; });

  // A tap: began and ended, heard by the hit view, then by the one it passes them to.
  m_window->tap({80, 80});
  EXPECT_EQ(phases, (Strings{"inner:began", "outer:began", "inner:ended", "outer:ended"}));
  // A view that does not handle them passes them up; the outer keeps them.
  phases.clear();
  m_window->drag({200, 80}, {204, 80}, 2);
  EXPECT_EQ(phases, (Strings{"outer:began", "outer:moved", "outer:moved", "outer:ended"}));
  // A control keeps its own: nothing behind it hears the press.
  phases.clear();
  m_window->tap({80, 180});
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(phases, Strings{});
  // A cancelled sequence is cancelled for the view.
  m_window->touch_down(0, {80, 80});
  m_window->touch_cancel();
  EXPECT_EQ(phases, (Strings{"inner:began", "outer:began", "inner:cancelled", "outer:cancelled"}));

  // The chain runs through a page's controller: a root view's touches
  // reach it before the window.
  class Page : public ViewController {
  public:
    explicit Page(Strings& log) : m_log(log) {}
    void touches_ended(const std::vector<TouchPoint>& t) override {
      m_log.push_back("page:ended");
      ViewController::touches_ended(t);
    }

  private:
    Strings& m_log;
  };
  auto page = std::make_shared<Page>(phases);
  auto pageWindow = Window::make(Rect{0, 0, 400, 400});
  pageWindow->set_root_view_controller(page);
  pageWindow->make_key_and_visible();
  phases.clear();
  pageWindow->tap({20, 20});
  EXPECT_EQ(phases, Strings{"page:ended"});

  // Later fingers only for a hit view that follows several.
  phases.clear();
  auto twoFingers = [this] {
    m_window->touch_down(0, {60, 60});
    m_window->touch_down(1, {200, 200});
    m_window->touch_up(0, {60, 60});
    m_window->touch_up(1, {200, 200});
  };
  twoFingers();
  EXPECT_EQ(phases, (Strings{"inner:began", "outer:began", "inner:ended", "outer:ended"}));
  phases.clear();
  inner->set_multiple_touch_enabled(true);
  twoFingers();
  EXPECT_EQ(phases, (Strings{"inner:began", "outer:began", "inner:began 1", "outer:began 1",
                             "inner:ended", "outer:ended", "inner:ended 1", "outer:ended 1"}));
}

TEST_F(Gestures, TouchPhasesAreCancelledWhenADragOrARecogniserTakesTheTouch) {
  Strings phases;
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
  scroll->set_content_size({200, 1000});
  m_view->add_subview(scroll);
  auto row = std::make_shared<PhaseLog>(Rect{0, 0, 200, 100}, "row", phases, true);
  scroll->add_subview(row);
  auto page = std::make_shared<PhaseLog>(Rect{0, 0, 400, 400}, "page", phases, false);
  m_window->insert_subview(page, 0);
  page->add_subview(m_view);

  // The first step stays within the slop (moved); the second drags the list (cancelled).
  m_window->drag({100, 140}, {100, 100}, 4);
  EXPECT_EQ(phases, (Strings{"row:began", "row:moved", "row:cancelled"}));
  EXPECT_EQ(scroll->content_offset(), (Point{0, 40}));
  scroll->set_content_offset({0, 0});

  // A tap recogniser that cancels touches in its view takes the end.
  phases.clear();
  auto tap = attach<TapGestureRecognizer>(row);
  m_window->tap({100, 100});
  EXPECT_EQ(take(), Strings{"tap:ended"});
  EXPECT_EQ(phases, (Strings{"row:began", "row:cancelled"}));
  // One that leaves them alone lets the view hear the end.
  phases.clear();
  tap->set_cancels_touches_in_view(false);
  m_window->tap({100, 100});
  EXPECT_EQ(take(), Strings{"tap:ended"});
  EXPECT_EQ(phases, (Strings{"row:began", "row:ended"}));
  row->remove_gesture_recognizer(*tap);

  // Off the list, the page hears its own view's touches.
  phases.clear();
  m_window->tap({300, 300});
  EXPECT_EQ(phases, (Strings{"page:began", "page:ended"}));
}

} // namespace gesture_test
} // namespace platform::ui
