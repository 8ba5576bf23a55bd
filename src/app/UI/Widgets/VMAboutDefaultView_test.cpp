/*
 * Checks the empty-state cover through the view tree it leaves behind: texts, button visibility,
 * frames and the order of subviews. Each test puts a screen of a chosen size into the fixture's
 * root view, shows the cover on it one or more times and finds the parts by tag or identifier. The
 * screens are reused between shows on purpose, since rebuilding the content on one kept cover is
 * part of what is tested.
 */
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include "platform/ui/Label.h"

using platform::ui::Rect;

// The lookup helpers use what they find without a null check, so a test must show a cover before
// calling them.
class CoverTest : public WidgetsTest {
protected:
  std::shared_ptr<platform::ui::View> screen(double w, double h) {
    auto v = std::make_shared<platform::ui::View>(Rect{0, 0, w, h});
    // Attached to the root view so that a tap sent to the window can reach the cover's button.
    rootView().add_subview(v);
    return v;
  }
  static std::shared_ptr<platform::ui::View> container(platform::ui::View& v) {
    return v.view_with_tag(VMAboutDefaultView::kCoverTag)->view_with_tag(VMAboutDefaultView::kContainerTag);
  }
  static std::string text(platform::ui::View& v) {
    return std::static_pointer_cast<platform::ui::Label>(v.view_with_identifier("coverText"))->text();
  }
  static bool retryShown(platform::ui::View& v) { return !v.view_with_identifier("coverRetry")->hidden(); }
};

TEST_F(CoverTest, TypesChooseTextAndRetry) {
  struct Case {
    int type;
    const char* text;
    bool retry;
  };
  // Type 4 has a row with an empty text, while 12 and -1 have no row at all; all three still offer
  // a retry. Only 6 and 10 refuse it despite a given action.
  const Case cases[] = {{0, "无法获取数据请稍后重试", true}, {1, "暂无下载任务", true},
                        {4, "", true},                     {6, "暂无相关视频", false},
                        {8, "暂无搜索结果", true},         {10, "该媒体暂不支持点播", false},
                        {12, "", true},                    {-1, "", true}};
  auto v = screen(1024, 700);
  for (const auto& c : cases) {
    int retries = 0;
    VMAboutDefaultView::showDefautViewOnView(*v, c.type, [&] { ++retries; });
    EXPECT_EQ(text(*v), c.text) << c.type;
    EXPECT_EQ(retryShown(*v), c.retry) << c.type;
    // Without a target the button is always hidden.
    VMAboutDefaultView::showDefautViewOnView(*v, c.type);
    EXPECT_FALSE(retryShown(*v)) << c.type;
  }
  EXPECT_EQ(VMAboutDefaultView::getDefaultImageNameWithType(5), "default_noNetwork_Relate");
  // Type 11 changes the layout only and has no picture of its own.
  EXPECT_EQ(VMAboutDefaultView::getDefaultImageNameWithType(11), std::nullopt);
}

TEST_F(CoverTest, OneCoverOneContainerAtLeast415High) {
  // Lower than the 415-point minimum, so the cover must come out higher than its screen.
  auto v = screen(1024, 300);
  EXPECT_FALSE(VMAboutDefaultView::coverViewIsShow(*v));
  VMAboutDefaultView::showDefautViewOnView(*v, 0);
  VMAboutDefaultView::showDefautViewOnView(*v, 8);
  auto cover = v->view_with_tag(VMAboutDefaultView::kCoverTag);
  EXPECT_EQ(cover->frame(), (Rect{0, 0, 1024, 415}));
  // Two shows leave one cover on the screen, and one container on that cover.
  EXPECT_EQ(v->subviews().size(), 1u);
  EXPECT_EQ(cover->subviews().size(), 1u);
  EXPECT_EQ(text(*v), "暂无搜索结果");
  // Centred in the cover, not the screen: (415 - 338) / 2 = 38.5.
  EXPECT_EQ(container(*v)->frame(), (Rect{376, 38.5, 272, 338}));
  VMAboutDefaultView::hideCoverView(*v);
  EXPECT_FALSE(VMAboutDefaultView::coverViewIsShow(*v));
  EXPECT_EQ(v->view_with_tag(VMAboutDefaultView::kCoverTag), cover); // kept for the next show
  // A later show brings the cover above views added since.
  v->add_subview(std::make_shared<platform::ui::View>(Rect{0, 0, 10, 10}));
  VMAboutDefaultView::showDefautViewOnView(*v, 1);
  EXPECT_EQ(v->subviews().back(), cover);
  EXPECT_TRUE(VMAboutDefaultView::coverViewIsShow(*v));
}

TEST_F(CoverTest, CompactTypeAndDistance) {
  auto v = screen(1024, 700);
  int retries = 0;
  VMAboutDefaultView::showDefautViewOnView(*v, 11, [&] { ++retries; });
  EXPECT_EQ(container(*v)->frame(), (Rect{234, -8, 224, 299}));
  EXPECT_EQ(v->view_with_identifier("coverRetry")->frame(), (Rect{53, 253, 119, 42}));
  EXPECT_TRUE(retryShown(*v));
  // Converts a point just inside the button to window co-ordinates, so the tap passes through real
  // hit testing instead of calling the action directly.
  m_window->tap(v->view_with_identifier("coverRetry")->convert_point_to({5, 5}, nullptr));
  EXPECT_EQ(retries, 1);
  // With a distance, both layouts end in the same container frame: x = (1024 - 272) / 2 = 376, y =
  // 20 + 151 = 171.
  for (int type : {11, 0}) {
    VMAboutDefaultView::showDefautViewOnView(*v, type, {}, 20.0f);
    EXPECT_EQ(container(*v)->frame(), (Rect{376, 171, 272, 338})) << type;
  }
  renderPng(*v, "cover");
}
