/*
 * Covers bordered views, the icon button and a label with its own vertical alignment and line
 * spacing. The icon tests set an address, look at the button while the fetch is open, then call
 * answer() for that address and look again; fetch counts show when requests are shared or served
 * from the cache. Drawn icons are told from blank canvases by the alpha of a pixel inside the icon
 * square. The tests that depend on the device set its scale or system version before they build
 * the widget.
 */
#include "app/UI/Widgets/VMCIVOImageButton.h"
#include "app/UI/Widgets/VmpColor.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpIVOImageButtonWithBorder.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpUIImageViewWithBorder.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

using platform::ui::Color;
using platform::ui::ControlState;
using platform::ui::Image;
using platform::ui::Rect;

namespace {

// Counts successes and keeps failure texts in order, so a test can tell silence from a report.
struct RecordingDelegate : VmpIVOImageDelegate {
  int loaded = 0;
  std::vector<std::string> failures;
  void imageViewLoadedImage(platform::ui::View&) override { ++loaded; }
  void imageViewFailedToLoadImage(platform::ui::View&, const std::string& e) override { failures.push_back(e); }
};

bool opaqueAt(const Image& image, int x, int y) { return image.pixel(x, y).a != 0; }

} // namespace

class BorderTest : public WidgetsTest {};

TEST_F(BorderTest, LinesFollowTheScreenScaleAndAreMadeOnce) {
  struct Case {
    double scale;
    double t;
  };
  // Lines are half a point thick at scale 2 only; scale 3 gets a full point, just as scale 1 does.
  for (const Case c : {Case{1, 1}, Case{2, 0.5}, Case{3, 1}}) {
    platform::foundation::Device::current().set_screen({1024, 768, c.scale});
    auto view = std::make_shared<VmpUIImageViewWithBorder>(Rect{5, 5, 100, 50});
    view->drawBorder();
    // The second call must add nothing, which the count of four below confirms.
    view->drawBorder();
    ASSERT_EQ(view->subviews().size(), 4u) << c.scale;
    // The four lines meet without overlapping. For a thickness of 0.5 the top runs from x = 0.5 to
    // 100 and the right from y = 0.5 to 49.5. An overlap would show as a darker corner, since the
    // lines are nearly transparent.
    EXPECT_EQ(view->leftLine()->frame(), (Rect{0, 0, c.t, 50}));
    EXPECT_EQ(view->topLine()->frame(), (Rect{c.t, 0, 100 - c.t, c.t}));
    EXPECT_EQ(view->rightLine()->frame(), (Rect{100 - c.t, c.t, c.t, 50 - 2 * c.t}));
    EXPECT_EQ(view->buttomLine()->frame(), (Rect{c.t, 50 - c.t, 100 - c.t, c.t}));
    // Order of adding: left, right, top, bottom.
    EXPECT_EQ(view->subviews()[1], view->rightLine());
    EXPECT_DOUBLE_EQ(view->leftLine()->alpha(), 0.1);
    // Later size changes do not move the lines.
    view->set_frame({5, 5, 300, 300});
    view->drawBorder();
    EXPECT_EQ(view->leftLine()->frame(), (Rect{0, 0, c.t, 50}));
  }
}

TEST_F(BorderTest, DrawingMakesTheBorderOfLoadingViewsOnce) {
  auto button = std::make_shared<VmpIVOImageButtonWithBorder>(Rect{0, 0, 80, 40});
  auto view = std::make_shared<VmpIVOImageViewWithBorder>(Rect{100, 0, 80, 40});
  rootView().add_subview(button);
  rootView().add_subview(view);
  // Adding the views to a parent makes no border yet; the first rendering does, and the second
  // must not double it.
  EXPECT_TRUE(button->subviews().empty());
  renderPng(rootView(), "bordered");
  renderPng(rootView(), "bordered-again");
  EXPECT_EQ(button->subviews().size(), 4u);
  EXPECT_EQ(view->subviews().size(), 4u);
}

class IconButtonTest : public WidgetsTest {
protected:
  // Opaque and red, so a test that finds a transparent pixel knows it is not looking at the
  // placeholder.
  std::shared_ptr<const Image> m_placeholder = std::make_shared<const Image>(Image::filled(4, 4, Color::red()));
  std::shared_ptr<VMCIVOImageButton> m_button =
      std::make_shared<VMCIVOImageButton>(Rect{0, 0, 82, 56}, m_placeholder);
  std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(IconButtonTest, ComposesIntoTheSixtyPointSquare) {
  const Image big = Image::filled(200, 200, Color::blue());
  const auto composed = VMCIVOImageButton::getNewImageWithOldImage(&big, {164, 112});
  ASSERT_EQ(composed->size(), (platform::ui::Size{164, 112}));
  // The square covers pixels 52 to 111 across and 10 to 69 down, so these checks take its first
  // and last pixels and then the nearest ones diagonally outside.
  EXPECT_TRUE(opaqueAt(*composed, 52, 10));
  EXPECT_TRUE(opaqueAt(*composed, 111, 69));
  EXPECT_FALSE(opaqueAt(*composed, 51, 9));
  EXPECT_FALSE(opaqueAt(*composed, 112, 70));
  const auto empty = VMCIVOImageButton::getNewImageWithOldImage(nullptr, {164, 112});
  // The point (80, 40) lies well inside the icon square, so transparency there means that no icon
  // was drawn. The later tests use the same point.
  EXPECT_FALSE(opaqueAt(*empty, 80, 40));
  const auto filled = VMCIVOImageButton::createImageWithColor(Color::green(), {3, 3, 10, 6});
  EXPECT_EQ(filled->size(), (platform::ui::Size{10, 6}));
  // The image is 10 by 6 although the rectangle starts at (3, 3); its last pixel, (9, 5), must be
  // filled.
  EXPECT_TRUE(opaqueAt(*filled, 9, 5));
}

TEST_F(IconButtonTest, ShowsTransparentUntilLoadedThenTheComposedIcon) {
  m_button->setDelegate(m_delegate);
  // This address is never answered, so the selected state keeps its blank canvas and any change to
  // it would come from the normal state's calls.
  m_button->setHighlightedImageURL("http://icons/h.png");
  const auto selected_before = m_button->image(ControlState::kSelected);
  m_button->setNormalImageURL("http://icons/a.png");
  ASSERT_NE(m_button->image(ControlState::kNormal), nullptr);
  EXPECT_EQ(m_button->image(ControlState::kNormal)->size(), (platform::ui::Size{164, 112}));
  EXPECT_FALSE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
  answer("http://icons/a.png", pngOf(20, 20, Color::blue()));
  EXPECT_TRUE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
  EXPECT_EQ(m_delegate->loaded, 1);
  // Empty address: the placeholder in the normal state, selected untouched.
  m_button->setNormalImageURL("");
  // Compared by pointer: the placeholder is shown as it is, not composed into a canvas.
  EXPECT_EQ(m_button->image(ControlState::kNormal), m_placeholder);
  EXPECT_EQ(m_button->normalImageURL(), "");
  EXPECT_EQ(m_button->image(ControlState::kSelected), selected_before);
  // A cached picture shows at once without a second fetch.
  m_button->setHighlightedImageURL("http://icons/a.png");
  EXPECT_TRUE(opaqueAt(*m_button->image(ControlState::kSelected), 80, 40));
  // Still one fetch: the icon loaded for the normal state was kept by the downloader and is
  // composed again for the selected one.
  EXPECT_EQ(m_fetches["http://icons/a.png"], 1);
}

// Cancelling cancels both loads at the shared loader: their late answers
// reach nobody and fill no cache, and a later request fetches again.
TEST_F(IconButtonTest, CancelledLoadsAreDroppedAndFetchedAgainLater) {
  m_button->setDelegate(m_delegate);
  m_button->setNormalImageURL("http://icons/n.png");
  m_button->setHighlightedImageURL("http://icons/h.png");
  m_button->cancelImageLoad();
  auto& loader = platform::ui::ImageDownloader::shared();
  EXPECT_EQ(loader.loadingCount(), 0u);
  // The answer comes after the cancel; the three checks that follow look at the button, the
  // delegate and the cache in turn.
  answer("http://icons/n.png", pngOf(8, 8, Color::blue()));
  EXPECT_FALSE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
  EXPECT_EQ(m_delegate->loaded, 0);
  EXPECT_FALSE(loader.cachedImage("http://icons/n.png"));
  // Same address as before the cancel. It must count as a new request, hence two fetches.
  m_button->setNormalImageURL("http://icons/n.png");
  EXPECT_EQ(m_fetches["http://icons/n.png"], 2);
  answer("http://icons/n.png", pngOf(8, 8, Color::blue()));
  EXPECT_TRUE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
}

// Tab icons, posters and pop-up items share addresses: one button's cancel
// leaves the other waiting for the same icon, which still shows it.
TEST_F(IconButtonTest, CancellingLeavesOtherButtonsOfTheSameAddressWaiting) {
  auto other = std::make_shared<VMCIVOImageButton>(Rect{0, 0, 82, 56}, m_placeholder);
  m_button->setNormalImageURL("http://icons/shared.png");
  other->setNormalImageURL("http://icons/shared.png");
  m_button->cancelImageLoad();
  answer("http://icons/shared.png", pngOf(8, 8, Color::blue()));
  EXPECT_TRUE(opaqueAt(*other->image(ControlState::kNormal), 80, 40));
  // The button that cancelled keeps its blank canvas even though the shared fetch succeeded.
  EXPECT_FALSE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
  // Both buttons waited on a single fetch, which the first button's cancel did not end.
  EXPECT_EQ(m_fetches["http://icons/shared.png"], 1);
}

TEST_F(IconButtonTest, HighlightedLoadFillsHighlightedAndSelectedOnly) {
  m_button->setDelegate(m_delegate);
  m_button->setNormalImageURL("n");
  m_button->setHighlightedImageURL("h");
  answer("h", pngOf(8, 8, Color::green()));
  EXPECT_TRUE(opaqueAt(*m_button->image(ControlState::kSelected), 80, 40));
  EXPECT_TRUE(opaqueAt(*m_button->image(ControlState::kHighlighted), 80, 40));
  EXPECT_FALSE(opaqueAt(*m_button->image(ControlState::kNormal), 80, 40));
  // A report for an address the button no longer shows changes nothing.
  const auto normal = m_button->image(ControlState::kNormal);
  // Calls the observer method directly, as a late report would, with an address that neither state
  // holds.
  m_button->imageDownloaderDidLoad("other", std::make_shared<const Image>(Image::filled(8, 8, Color::red())));
  EXPECT_EQ(m_button->image(ControlState::kNormal), normal);
  // The one success counted is the answer for "h"; the foreign report must not add to it.
  EXPECT_EQ(m_delegate->loaded, 1);
}

TEST_F(IconButtonTest, FailureReachesTheDelegateOnlyWhenBothStatesShareTheAddress) {
  m_button->setDelegate(m_delegate);
  m_button->setNormalImageURL("x");
  answer("x", std::nullopt);
  EXPECT_TRUE(m_delegate->failures.empty());
  m_button->setNormalImageURL("y");
  m_button->setHighlightedImageURL("y");
  // Two states asking for the same address while it is loading share one fetch.
  EXPECT_EQ(m_fetches["y"], 1);
  // An answer that arrives but cannot be decoded counts as a failure, not as a loaded picture.
  answer("y", std::string("not a picture at all"));
  ASSERT_EQ(m_delegate->failures.size(), 1u);
  EXPECT_EQ(m_delegate->failures[0], "not a picture");
  EXPECT_EQ(m_delegate->loaded, 0);
}

TEST_F(IconButtonTest, FirstTitleOperationFixesTheLabel) {
  m_button->setTitle("首页");
  auto label = m_button->btnTitleLable();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->frame(), (Rect{0, 36, 82, 13}));
  // The label exists by now, so the size 11, the grey and the bottom position are ignored and only
  // the text changes.
  m_button->setTitle("更多", 11, Color::gray());
  EXPECT_EQ(label, m_button->btnTitleLable());
  EXPECT_EQ(label->frame(), (Rect{0, 36, 82, 13}));
  EXPECT_EQ(label->text(), "更多");
  EXPECT_EQ(label->font().size(), 13);
  m_button->setTitlehighlighted(true);
  // The highlight colour also comes from the first call; the other overload would have given (255,
  // 115, 11).
  EXPECT_EQ(label->text_color(), VmpRGB(247, 110, 0));
  m_button->setTitlehighlighted(false);
  EXPECT_EQ(label->text_color(), VmpRGB(119, 119, 119));

  auto other = std::make_shared<VMCIVOImageButton>(Rect{0, 0, 44, 39});
  other->setTitle("收藏", 11, VmpRGB(102, 102, 102));
  // Here the sized overload runs first and places the label itself: 39 - 11 = 28.
  EXPECT_EQ(other->btnTitleLable()->frame(), (Rect{0, 28, 44, 11}));
  other->setTitlehighlighted(true);
  EXPECT_EQ(other->btnTitleLable()->text_color(), VmpRGB(255, 115, 11));
  rootView().add_subview(m_button);
  renderPng(rootView(), "icon-button");
}

class CustomLabelTest : public WidgetsTest {};

TEST_F(CustomLabelTest, VerticalAlignmentTable) {
  VmpCustomUILabel label({0, 0, 200, 100});
  label.set_text("abc");
  label.set_font(platform::ui::Font::system(10)); // a line is 12 points high
  EXPECT_EQ(label.verticalAlignment(), 1);
  struct Case {
    int alignment;
    double y;
  };
  // With a 12-point line in bounds 100 high starting at y = 10, 0 keeps the top at 10, 1 centres
  // at 10 + (100 - 12) / 2 = 54, and 2 ends at the bottom, 10 + 100 - 12 = 98. An unknown value
  // such as 7 is treated as centred.
  for (const Case c : {Case{0, 10}, Case{1, 54}, Case{2, 98}, Case{7, 54}}) {
    label.setVerticalAlignment(c.alignment);
    EXPECT_EQ(label.textRectForBounds({0, 10, 200, 100}, 1), (Rect{0, c.y, 200, 12})) << c.alignment;
  }
}

TEST_F(CustomLabelTest, LineSpacingTruncatesBySystemVersion) {
  const std::string text = "HelloWorld";
  VmpCustomUILabel probe;
  // Measured with the default font of an untouched label, the same font the labels below use, so
  // the limits can sit exactly at the text's width.
  const double width = platform::ui::TextLayout::make(text, probe.font(), 0, 1,
                                                      platform::ui::LineBreakMode::kTruncateTail)
                           .size()
                           .width;
  struct Case {
    const char* version;
    double max_width;
    bool applied;
    bool truncates;
  };
  // Version 5.1 applies nothing, not even the text. On 6.1 a limit equal to the text width already
  // truncates, while one point more does not. On 8.4 truncation is on even with 100 points to
  // spare.
  for (const Case c : {Case{"5.1", width, false, false}, Case{"6.1", width, true, true},
                       Case{"6.1", width + 1, true, false}, Case{"8.4", width + 100, true, true}}) {
    // Set before the label is built, so each case runs wholly under its own version.
    platform::foundation::Device::current().set_system_version(c.version);
    VmpCustomUILabel label({0, 0, 500, 20});
    label.setLinesSpacing(5, text, 30, c.max_width);
    EXPECT_EQ(label.text(), c.applied ? text : "") << c.version;
    EXPECT_EQ(label.lineSpacing(), c.applied ? 5 : 0) << c.version;
    EXPECT_EQ(label.truncatesTail(), c.truncates) << c.version << " " << c.max_width;
  }
}
