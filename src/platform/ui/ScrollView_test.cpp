#include "platform/ui/ScrollView.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// Which axes follow a finger: one with content to scroll, or one that
// always bounces (and only while bouncing). A lifted finger settles the
// content back inside.
TEST(ScrollView, AnAxisFollowsTheFingerWithContentOrWhenItAlwaysBounces) {
  struct Case {
    const char* name;
    Size content;
    bool bounces, always_h, always_v;
    Point dragged;
  } cases[] = {
      {"titles bar: bounces sideways only", {150, 49}, true, true, false, {-30, 0}},
      {"plain view, content fits", {150, 49}, true, false, false, {0, 0}},
      {"always bounces vertically", {150, 49}, true, false, true, {0, -20}},
      {"taller content", {150, 500}, true, false, false, {0, -20}},
      {"wider content", {500, 49}, true, false, false, {-30, 0}},
      {"no bouncing: nothing to pull", {150, 49}, false, true, true, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollView scroll(Rect{0, 0, 200, 50});
    scroll.set_content_size(c.content);
    scroll.set_bounces(c.bounces);
    scroll.set_always_bounce_horizontal(c.always_h);
    scroll.set_always_bounce_vertical(c.always_v);
    ASSERT_TRUE(scroll.begin_dragging());
    scroll.drag_by(30, 20);  // right and down
    EXPECT_EQ(scroll.content_offset(), c.dragged);
    scroll.end_dragging();
    EXPECT_EQ(scroll.content_offset(), (Point{0, 0}));
  }
  // Lists are pulled to refresh however short they are.
  TableView table(Rect{0, 0, 200, 300});
  EXPECT_TRUE(table.always_bounce_vertical());
  table.begin_dragging();
  table.drag_by(0, 40);
  EXPECT_EQ(table.content_offset(), (Point{0, -40}));
}

TEST(ScrollView, DirectionalLockKeepsAStraightDragOnItsAxis) {
  struct Case {
    const char* name;
    bool lock;
    Point first, second;
    Point offset;
  } cases[] = {
      {"mostly sideways: locked sideways", true, {-30, -5}, {-10, -40}, {140, 100}},
      {"mostly down: locked down", true, {5, -30}, {-40, -10}, {100, 140}},
      {"diagonal: free", true, {-20, -15}, {-10, -40}, {130, 155}},
      {"no lock: free", false, {-30, -5}, {-10, -40}, {140, 145}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollView scroll(Rect{0, 0, 100, 100});
    scroll.set_content_size(Size{1000, 1000});
    scroll.set_content_offset(Point{100, 100});
    scroll.set_directional_lock_enabled(c.lock);
    scroll.begin_dragging();
    scroll.drag_by(c.first.x, c.first.y);
    scroll.drag_by(c.second.x, c.second.y);
    EXPECT_EQ(scroll.content_offset(), c.offset);
    scroll.end_dragging();
    // The next drag decides afresh.
    scroll.begin_dragging();
    scroll.drag_by(0, -10);
    EXPECT_EQ(scroll.content_offset(), (Point{c.offset.x, c.offset.y + 10}));
    scroll.end_dragging();
  }
}

// Pixels of the indicator's grey (darker than the white page, not black).
int grey_pixels(const Image& img, const Rect& area) {
  int n = 0;
  for (int y = int(area.min_y()); y < int(area.max_y()); ++y) {
    for (int x = int(area.min_x()); x < int(area.max_x()); ++x) {
      if (img.pixel(x, y).r < 230) ++n;
    }
  }
  return n;
}

// Indicators show only under a dragging finger, on the axes shown and
// moving: here 36 points of a 95-point track, halfway along it at half
// the scrollable offset.
TEST(ScrollView, IndicatorsShowWhileDraggingOnShownAxes) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 50});
  scroll->set_background_color(Color::white());
  scroll->set_content_size(Size{400, 50});
  EXPECT_TRUE(scroll->scroll_indicator_rects().empty());
  scroll->begin_dragging();
  scroll->drag_by(-150, 0);
  ASSERT_EQ(scroll->content_offset(), (Point{150, 0}));
  EXPECT_EQ(scroll->scroll_indicator_rects(), (std::vector<Rect>{Rect{182, 45, 36, 2.5}}));
  // Drawn where the screen shows it: 32 points from the left, at the bottom.
  Image img = Renderer::render(*scroll);
  EXPECT_GT(grey_pixels(img, Rect{34, 45, 32, 2}), 40);
  EXPECT_EQ(grey_pixels(img, Rect{0, 0, 100, 44}), 0);

  scroll->set_shows_horizontal_scroll_indicator(false);
  EXPECT_TRUE(scroll->scroll_indicator_rects().empty());
  img = Renderer::render(*scroll);
  EXPECT_EQ(grey_pixels(img, Rect{0, 0, 100, 50}), 0);
  scroll->set_shows_horizontal_scroll_indicator(true);
  scroll->end_dragging();
  EXPECT_TRUE(scroll->scroll_indicator_rects().empty());
}

// The white style draws its indicator light, for lists on dark panels.
TEST(ScrollView, WhiteIndicatorsShowOnDarkContent) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 50, 100});
  scroll->set_background_color(Color::black());
  scroll->set_content_size(Size{50, 400});
  scroll->begin_dragging();
  scroll->drag_by(0, -150);
  const auto light = [&] {
    const Image img = Renderer::render(*scroll);
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 40; x < 50; ++x)
        n += img.pixel(x, y).r > 60;
    return n;
  };
  EXPECT_EQ(light(), 0) << "the default ink is dark";
  scroll->set_indicator_style(ScrollIndicatorStyle::kWhite);
  EXPECT_GT(light(), 40);
  scroll->end_dragging();
}

TEST(ScrollView, AnimatedScrollSlidesTheDrawnContent) {
  runloop::RunLoop::main().bind_to_current_thread();
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scoped{clock};
  // Owned by a shared pointer, as every view on screen is: animations need it.
  auto owned = std::make_shared<ScrollView>(Rect{0, 0, 100, 50});
  ScrollView& scroll = *owned;
  scroll.set_content_size(Size{400, 50});
  int events = 0;
  scroll.on_scroll = [&](ScrollView&) { ++events; };
  scroll.scroll_rect_to_visible(Rect{250, 0, 50, 50}, true);
  EXPECT_EQ(scroll.content_offset(), (Point{200, 0})) << "the model moves at once";
  EXPECT_EQ(events, 1);
  EXPECT_EQ(scroll.presentation().bounds.origin, (Point{0, 0}));
  clock->advance_seconds(0.15);
  const double x = scroll.presentation().bounds.origin.x;
  EXPECT_GT(x, 0);
  EXPECT_LT(x, 200);
  clock->advance_seconds(0.15);
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(scroll.presentation().bounds.origin, (Point{200, 0}));
  // Already there: no animation and no news.
  scroll.scroll_rect_to_visible(Rect{250, 0, 50, 50}, true);
  EXPECT_FALSE(scroll.is_animating());
  EXPECT_EQ(events, 1);
}

// As on the device, what a scroll view holds is drawn inside its bounds only
// (tables and collections too), unless the caller turns clipping off.
TEST(ScrollView, ContentOutsideTheBoundsIsNotDrawnUnlessClippingIsOff) {
  for (const bool clipping_off : {false, true}) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->set_background_color(Color::white());
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 50});
    auto table = std::make_shared<TableView>(Rect{50, 50, 50, 10});
    if (clipping_off) scroll->set_clips_to_bounds(false);
    auto content = std::make_shared<View>(Rect{0, 0, 50, 100});
    content->set_background_color(Color::red());
    scroll->add_subview(content);
    auto row = std::make_shared<View>(Rect{0, 0, 50, 40});
    row->set_background_color(Color::blue());
    table->add_subview(row);
    root->add_subview(scroll);
    root->add_subview(table);
    const Image img = Renderer::render(*root);
    EXPECT_EQ(img.pixel(10, 20).r, 255) << "inside the bounds";
    EXPECT_EQ(img.pixel(10, 80).r == 255 && img.pixel(10, 80).g == 0, clipping_off) << clipping_off;
    EXPECT_EQ(img.pixel(60, 55).r, 0) << "the table's row inside its bounds";
    EXPECT_EQ(img.pixel(60, 70).r, 255) << "the table clips its row at y 60 (white, not blue)";
  }
}

}  // namespace
}  // namespace platform::ui
