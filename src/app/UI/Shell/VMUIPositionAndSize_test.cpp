/*
 * Checks the screen metrics and the layout helper that places views by frames or by constraints
 * according to the system version. The metrics are tried as a table of cases and then through the
 * shared instance, which must ignore a later change of screen. The layout tests switch the version
 * of the shared device between cases, so each saves the original first and puts it back at its
 * end.
 */
#include "app/UI/Shell/VMUIPositionAndSize.h"

#include <gtest/gtest.h>

#include "app/UI/Shell/UIViewLayout.h"
#include "platform/Device.h"

namespace pui = platform::ui;
using platform::foundation::Device;

TEST(VMUIPositionAndSize, MetricsBySystemTypeAndBounds) {
  struct Case {
    int type;
    double w, h;
    // Expected values, in the order screen size, bar height, table start and height left below the
    // bar.
    double screenW, screenH, nav, top, viewH;
  };
  const Case cases[] = {
      {8, 1024, 768, 1024, 768, 64, 64, 704}, // landscape bounds
      {8, 768, 1024, 1024, 768, 64, 64, 704}, // portrait bounds: larger side is the width
      {7, 768, 1024, 1024, 768, 64, 64, 704}, // portrait coordinates on 7
      {6, 768, 1024, 1024, 748, 44, 0, 704},  // status bar taken off
      {4, 768, 1024, 1024, 748, 44, 0, 704},
      {3, 768, 1024, 1024, 748, 44, 0, 704}, // an unknown major version takes the oldest branch
  };
  for (const auto& c : cases) {
    // Adds the system type to any failure message, since the same checks run for each case.
    SCOPED_TRACE(c.type);
    const auto m = VMUIPositionAndSize::compute(c.type, c.w, c.h);
    EXPECT_EQ(m.screenW(), c.screenW);
    EXPECT_EQ(m.screenH(), c.screenH);
    EXPECT_EQ(m.navigationBarH(), c.nav);
    EXPECT_EQ(m.tableViewTopDistance(), c.top);
    EXPECT_EQ(m.viewH(), c.viewH);
    EXPECT_EQ(m.screenRect(), (pui::Rect{0, 0, c.screenW, c.screenH}));
    EXPECT_EQ(m.downloadViewRect(), (pui::Rect{0, c.nav, c.screenW, c.viewH}));
  }
}

// The shared metrics last as long as the process, so this holds only if their first use, here or
// in an earlier test, saw a 1024 x 768 screen. The bar height of 64 gives 768 - 64 = 704 below it.
TEST(VMUIPositionAndSize, ComputedOnceFromTheDevice) {
  auto& first = VMUIPositionAndSize::defaultManager();
  EXPECT_EQ(first.screenRect(), (pui::Rect{0, 0, 1024, 768}));
  // A rotation afterwards changes nothing.
  Device::current().set_screen({768, 1024, 1});
  auto& second = VMUIPositionAndSize::defaultManager();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.screenW(), 1024);
  EXPECT_EQ(second.downloadViewRect(), (pui::Rect{0, 64, 1024, 704}));
  // The device is shared by the tests of this process, so the landscape screen is put back for
  // those that follow.
  Device::current().set_screen({1024, 768, 1});
}

TEST(UIViewLayout, FramesBelow8ConstraintsFrom8On) {
  const std::string original = Device::current().system_version();
  struct Case {
    const char* version;
    bool framed;
  };
  // "10.0" catches a comparison of versions as text, which would place it before "8.0" and choose
  // frames.
  for (const Case c : {Case{"7.1.2", true}, Case{"8.0", false}, Case{"10.0", false}}) {
    SCOPED_TRACE(c.version);
    Device::current().set_system_version(c.version);
    auto view = std::make_shared<pui::View>(pui::Rect{1, 2, 3, 4});
    int targetCalls = 0;
    // The result tells whether the frame was set. When it was not, the callback runs exactly once
    // and the view keeps its old frame, leaving the placing to the caller's constraints.
    EXPECT_EQ(UIViewLayout::setupFrame(*view, pui::Rect{10, 20, 30, 40}, [&] { ++targetCalls; }),
              c.framed);
    EXPECT_EQ(view->frame(), c.framed ? pui::Rect(10, 20, 30, 40) : pui::Rect(1, 2, 3, 4));
    EXPECT_EQ(targetCalls, c.framed ? 0 : 1);
    EXPECT_EQ(view->translates_autoresizing_mask_into_constraints(), c.framed);

    // Placed by its frame before 8.0, by the two constraints the superview
    // solves from 8.0 on.
    auto parent = std::make_shared<pui::View>(pui::Rect{0, 0, 200, 200});
    auto child = std::make_shared<pui::View>();
    parent->add_subview(child);
    UIViewLayout::layoutBySizeWithView(*parent, *child, pui::Rect{5, 6, 7, 8});
    EXPECT_EQ(child->translates_autoresizing_mask_into_constraints(), c.framed);
    // Constraints give the child its frame only when the parent is laid out, so this must come
    // before the check. Both ways end in the same frame.
    parent->layout_if_needed();
    EXPECT_EQ(child->frame(), (pui::Rect{5, 6, 7, 8}));
    const auto formats = UIViewLayout::constraintFormats(*parent);
    if (c.framed) {
      EXPECT_TRUE(formats.empty());
    } else {
      // The numbers are written with six decimals, and the comparison is of exact text.
      EXPECT_EQ(formats, (std::vector<std::string>{"H:|-5.000000-[view(==7.000000)]",
                                                   "V:|-6.000000-[view(==8.000000)]"}));
    }
  }
  Device::current().set_system_version(original);
}

TEST(UIViewLayout, SingleViewPlacedByItsFormatsFrom8OnAndByItsFrameBefore) {
  const std::string original = Device::current().system_version();
  struct Case {
    const char* version;
    std::vector<std::string> formats;
    pui::Rect expected;
    bool constrained;
  };
  // In a parent 200 wide, margins of 10 on both sides leave 200 - 10 - 10 = 180. With the
  // horizontal format unreadable, x and width stay 0 while the vertical one still gives y 20 and
  // height 30.
  const std::vector<Case> cases = {
      {"7.0", {"H:|-10-[view]-10-|", "V:|-20-[view(==30)]"}, {1, 2, 3, 4}, false},
      {"8.4", {"H:|-10-[view]-10-|", "V:|-20-[view(==30)]"}, {10, 20, 180, 30}, true},
      // A format that does not parse is skipped; the others still hold.
      {"8.4", {"H:|-10-[view(", "V:|-20-[view(==30)]"}, {0, 20, 0, 30}, true},
      // An empty list adds nothing but still switches to constraints.
      {"8.4", {}, {0, 0, 0, 0}, true}};
  for (const auto& c : cases) {
    // The number of formats is added because several cases share version 8.4.
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.formats.size()));
    Device::current().set_system_version(c.version);
    auto parent = std::make_shared<pui::View>(pui::Rect{0, 0, 200, 200});
    auto child = std::make_shared<pui::View>();
    parent->add_subview(child);
    UIViewLayout::layoutSingleView(*parent, *child, pui::Rect{1, 2, 3, 4}, c.formats);
    parent->layout_if_needed();
    EXPECT_EQ(child->frame(), c.expected);
    EXPECT_EQ(!child->translates_autoresizing_mask_into_constraints(), c.constrained);
    // The formats are reported as they were given, so even one that does not parse is in the list.
    EXPECT_EQ(UIViewLayout::constraintFormats(*parent),
              c.constrained ? c.formats : std::vector<std::string>{});
  }
  Device::current().set_system_version(original);
}

TEST(UIViewLayout, BackFrameAndNameTagLiveWithTheirView) {
  auto view = std::make_shared<pui::View>();
  EXPECT_EQ(UIViewLayout::backFrame(*view), pui::Rect{});
  UIViewLayout::autoLayoutFrame(*view, pui::Rect{1.5, 2, 300, 40});
  EXPECT_EQ(UIViewLayout::backFrame(*view), (pui::Rect{1.5, 2, 300, 40}));
  EXPECT_EQ(view->frame(), (pui::Rect{1.5, 2, 300, 40}));
  UIViewLayout::setNameTag(*view, "banner");
  EXPECT_EQ(UIViewLayout::nameTag(*view), "banner");
  // Drops the only owner, so the view is destroyed together with the frame and the tag kept for
  // it.
  view.reset();
  // A new view that happens to reuse the address starts clean.
  auto other = std::make_shared<pui::View>();
  EXPECT_EQ(UIViewLayout::backFrame(*other), pui::Rect{});
  EXPECT_EQ(UIViewLayout::nameTag(*other), "");
}
