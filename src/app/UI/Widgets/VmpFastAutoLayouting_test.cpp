/*
 * Checks the layout language from format text to final frames, then its parsing helpers, the
 * placing of views by rectangles, the reporting of refused lines and the picture sizes. The
 * fixture supplies a 400 by 300 superview holding three named 50 by 40 views, and the frames
 * expected in the layout tests follow from those sizes.
 */
#include "app/UI/Widgets/VmpAutoLayout.h"
#include "app/UI/Widgets/VmpFastAutoLayouting.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/PlatformLog.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using platform::ui::Rect;
using platform::ui::View;

class LayoutCodeTest : public WidgetsTest {
protected:
  LayoutCodeTest() {
    m_super = std::make_shared<View>(Rect{0, 0, 400, 300});
    rootView().add_subview(m_super);
    for (const char* name : {"a", "b", "self"}) {
      auto v = std::make_shared<View>(Rect{0, 0, 50, 40});
      v->set_identifier(name);
      m_super->add_subview(v);
      m_views[name] = v;
    }
  }
  // The shared instance outlives the test, so sizes cached under one test's screen would otherwise
  // reach the next.
  ~LayoutCodeTest() override {
    VmpFastAutoLayouting::sharedInstance().resetCaches();
    VmpUtilityTestAccess::forgetSystemInfo();
  }
  std::shared_ptr<View> m_super;
  VmpLayoutConstraintGenerating::Views m_views;
};

TEST_F(LayoutCodeTest, FormatsPlaceViews) {
  struct Case {
    const char* format;
    const char* names;
    VmpLayoutConstraintGenerating::Metrics metrics;
    Rect a;
    Rect b;
  };
  // In the second case a ends at 10 + 100 = 110, b starts 5 further at 115 and gets 400 - 10 - 115
  // = 275. In the fourth, distances from the far edges give 400 - 20 - 80 = 300 and 300 - 20 =
  // 280. In the last only a has a horizontal line, yet b lands at 30 too, through the $al option.
  const Case cases[] = {
      {"H:|-[{1}]-|,V:|-[{1}]-|", "a", {}, {20, 20, 360, 260}, {0, 0, 50, 40}},
      {"H:|-(10)-[{1}(100)]-(5)-[{2}]-(10)-|,V:|[{1}][{2}(==a)]", " a ,\n b ", {}, {10, 0, 100, 40}, {115, 40, 275, 40}},
      {"H:|-{*1}-[{1}(60)]$acx,V:|-(0)-[{1}(30)]", "a", {{"m", 12.0}}, {12, 0, 60, 30}, {0, 0, 50, 40}},
      {"H:[{1}(80)]-(20)-|,V:[{1}(20)]-(0)-|,H:|-(7)-[{2}]", "a,b", {}, {300, 280, 80, 20}, {7, 0, 50, 40}},
      {"V:|-(10)-[{1}(50)]-(10)-[{2}(50)]$al,H:|-(30)-[{1}]", "a,b", {}, {30, 10, 50, 50}, {30, 70, 50, 50}},
  };
  for (const auto& c : cases) {
    // Constraints go to the superview, so each case gets a new one, and the frames are put back
    // because a view that a case does not place is expected to stay at 0, 0, 50, 40.
    m_super = std::make_shared<View>(Rect{0, 0, 400, 300});
    for (const auto& [name, v] : m_views) {
      v->set_frame({0, 0, 50, 40});
      m_super->add_subview(v);
    }
    std::vector<std::string> errors;
    EXPECT_TRUE(VmpFastAddLayoutConstraints(m_super.get(), c.format, c.metrics, m_views, c.names, &errors)) << c.format;
    EXPECT_TRUE(errors.empty()) << c.format << ": " << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(m_views["a"]->frame(), c.a) << c.format;
    EXPECT_EQ(m_views["b"]->frame(), c.b) << c.format;
  }
}

TEST_F(LayoutCodeTest, MalformedLinesFailClearlyAndOthersStillApply) {
  const char* bad[] = {"H:|-[a", "H:|-(x)-[a]", "H:[a]-", "H:|-(10)-[a](20)", "Q:[a]"};
  for (const char* line : bad) {
    std::vector<std::string> errors;
    // The valid second line puts a at y = 3, expected even though the line before it is refused.
    const std::string format = std::string(line) + ",V:|-(3)-[a]";
    EXPECT_FALSE(VmpFastAutoLayouting::sharedInstance().addLayoutConstraintsToSuperView(m_super.get(), format, {},
                                                                                        m_views, &errors))
        << line;
    ASSERT_EQ(errors.size(), 1u) << line;
    EXPECT_NE(errors[0].find("position"), std::string::npos) << errors[0];
    EXPECT_EQ(m_views["a"]->frame().origin.y, 3) << line;
  }
  // A line naming an unbound view is skipped silently.
  std::vector<std::string> errors;
  EXPECT_TRUE(VmpFastAutoLayouting::sharedInstance().addLayoutConstraintsToSuperView(m_super.get(), "H:[nobody]", {},
                                                                                     m_views, &errors));
  EXPECT_TRUE(errors.empty());
}

TEST_F(LayoutCodeTest, LanguagePieces) {
  auto& gen = VmpLayoutConstraintGenerating::sharedInstance();
  // 514 is 512 + 2, the two codes combined. Spaces around & are not trimmed, so neither name is
  // recognised and the result is 0.
  EXPECT_EQ(gen.parseOptions("acx&al"), 514u);
  EXPECT_EQ(gen.parseOptions("acx & al"), 0u);
  EXPECT_EQ(gen.parseOptions(""), 0u);
  EXPECT_EQ(gen.parseOptions("dm&zz"), 196608u);
  std::map<std::string, double> dic;
  EXPECT_EQ(gen.stringWithReplaceMetrics("H:|-{*1}-[v]", {{"m", 5.0}}, dic), "H:|-m-[v]");
  EXPECT_EQ(dic, (std::map<std::string, double>{{"m", 5}}));
  // A skipped metric still takes its number.
  EXPECT_EQ(gen.stringWithReplaceMetrics("{*1}{*2}", {{"", 1.0}, {"k", 2.0}}, dic), "{*1}k");
  EXPECT_EQ(VmpFastAutoLayouting::fillViewPlaceholders("[{1}][{10}]", "x,b,c,d,e,f,g,h,i,j"), "[x][j]");
  // Only the names are checked against the views, not the syntax: the unclosed [a passes, the
  // unknown zz fails, and so does a null view table.
  EXPECT_TRUE(gen.checkFormatString("H:|-[a(20)]-[b]", &m_views));
  EXPECT_FALSE(gen.checkFormatString("H:|-[a]-[zz]", &m_views));
  EXPECT_TRUE(gen.checkFormatString("H:[a", &m_views));
  EXPECT_FALSE(gen.checkFormatString("H:[a]", nullptr));
  // An empty format gives no list at all, whereas a format whose only line is refused, as below,
  // gives an empty list and a message.
  EXPECT_EQ(gen.generateWithString("", {}, &m_views), std::nullopt);
  // With no metrics a placeholder stays as written (and that line is refused).
  std::vector<std::string> errors;
  auto none = gen.generateWithString("H:|-{*1}-[a]", {}, &m_views, &errors);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(LayoutCodeTest, LayoutRectsByFramesAndByConstraints) {
  struct Case {
    const char* version;
    VmpLayoutRect rect;
    Rect frame;
  };
  const double U = VmpRectUnset;
  // The pairs are left and top, width and height, right and bottom. With only a width of 100 given
  // horizontally, the view is centred: (400 - 100) / 2 = 150. In the last case the bottom distance
  // sets y: 300 - 20 - 40 = 240. Versions 8.4 and 7.1 must agree on the same rectangle.
  const Case cases[] = {
      {"8.4", {{U, 0}, {100, U}, {U, 0}}, {150, 0, 100, 300}},
      {"7.1", {{U, 0}, {100, U}, {U, 0}}, {150, 0, 100, 300}},
      {"8.4", {{22, 22}, {U, U}, {0, 0}}, {22, 22, 378, 278}},
      {"7.1", {{22, 22}, {U, U}, {0, 0}}, {22, 22, 378, 278}},
      {"7.1", {{U, 5}, {U, 10}, {10, U}}, {0, 5, 390, 10}},
      {"8.4", {{10, U}, {30, 40}, {U, 20}}, {10, 240, 30, 40}},
  };
  for (const auto& c : cases) {
    platform::foundation::Device::current().set_system_version(c.version);
    auto v = std::make_shared<View>(Rect{1, 1, 1, 1});
    auto host = std::make_shared<View>(Rect{0, 0, 400, 300});
    host->add_subview(v);
    VmpAutoLayout::autoSetupWithRect(*v, c.rect);
    EXPECT_EQ(v->frame(), c.frame) << c.version << " " << c.frame.origin.x;
  }
  // An axis with nothing given changes nothing.
  auto v = std::make_shared<View>(Rect{1, 2, 3, 4});
  m_super->add_subview(v);
  // Nothing is given horizontally, and the vertical values 0, 10 and 0 are not applied either: the
  // whole frame stays.
  VmpAutoLayout::autoSetupWithRect(*v, VmpLayoutRect{{U, 0}, {U, 10}, {U, 0}});
  EXPECT_EQ(v->frame(), (Rect{1, 2, 3, 4}));
  double x = 0, w = 0;
  // With origin and size unset, the origin falls to 0 and the size is 200 - 10 = 190.
  VmpAutoLayout::getFrameWithOrigin(U, U, 10, 200, x, w);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 190);
  VmpAutoLayout::HorizontalFillWithOffest(*v, 15);
  EXPECT_EQ(v->frame().origin.x, 15);
  EXPECT_EQ(v->frame().size.width, 370);
}

// A view placed by a layout rectangle whose line the parser refuses is not
// left at a stale frame without a word: the refused line is reported.
TEST_F(LayoutCodeTest, RefusedLinesOfAPlacedViewAreReported) {
  std::vector<std::string> reported;
  // Declared after the list it writes to, so the sink goes first at the end of the scope.
  platform::ScopedLogSink sink([&](std::string_view line) {
    if (line.find("layout:") != std::string_view::npos) reported.emplace_back(line);
  });
  auto v = std::make_shared<View>(Rect{1, 2, 3, 4});
  m_super->add_subview(v);
  VmpAutoLayout::setVerticalWithLeft(*v, 10, 20, VmpRectUnset);
  EXPECT_TRUE(reported.empty());
  // An infinite distance is written "inf", which no parser reads.
  VmpAutoLayout::setHorizontalWithLeft(*v, std::numeric_limits<double>::infinity(), 100, VmpRectUnset);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("H:|-(inf)-[self(100.000000)]"), std::string::npos) << reported[0];
}

TEST_F(LayoutCodeTest, ImageSizesAndScales) {
  struct Case {
    double width;
    platform::ui::Size still, poster, hotapp, focus;
  };
  // At 768 the still is (768 - 30) / 2 = 369 wide and 208.68, so 209, high; the poster is 242.67
  // by 320.11, so 243 by 321.
  const Case cases[] = {{320, {145, 82}, {94, 124}, {60, 60}, {320, 160}},
                        {768, {369, 209}, {243, 321}, {172, 172}, {768, 384}}};
  auto& layout = VmpFastAutoLayouting::sharedInstance();
  for (const auto& c : cases) {
    platform::foundation::Device::current().set_screen({c.width, 1024, 1});
    VmpUtilityTestAccess::forgetSystemInfo();
    // Without this the 768 pass would get the sizes cached at 320.
    layout.resetCaches();
    EXPECT_EQ(layout.getImageViewSize(1), c.still) << c.width;
    EXPECT_EQ(layout.getImageViewSize(2), c.poster) << c.width;
    EXPECT_EQ(layout.getImageViewSize(3), c.hotapp) << c.width;
    EXPECT_EQ(layout.getImageViewSize(4), c.focus) << c.width;
    EXPECT_EQ(layout.getImageViewSize(5), platform::ui::Size{});
  }
  platform::foundation::Device::current().set_screen({414, 736, 1});
  VmpUtilityTestAccess::forgetSystemInfo();
  layout.resetCaches();
  EXPECT_EQ(layout.getRealValue(100, 0), 150);
  EXPECT_EQ(layout.getRealValue(100, 1), std::ceil(float(100 * (414 - 30) / 290.0)));
  EXPECT_EQ(layout.getRealValue(100, 2), std::ceil(float(100 * (414 - 50) / 270.0)));
  EXPECT_EQ(layout.getRealValue(12.3, 7), 12.3);
}
