// The utilities that work on views and pictures: size arithmetic, drawn
// pictures checked by pixel, the line view, the topmost controller and the
// view's controller.
#include "app/Utility/UI/FindUIViewController.h"
#include "app/Utility/UI/VMLineControl.h"
#include "app/Utility/UI/VMUtility_Graphic.h"
#include "app/Utility/UI/VMUtility_Image.h"
#include "app/Utility/UI/VmpUtility_FindTopController.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/PlatformLog.h"
#include "platform/ui/Label.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace platform::ui;

// Fully opaque colours, compared exactly with rendered pixels. The grey is what the line view's
// gray background is expected to come out as.
const Rgba8 kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255},
    kGrey{128, 128, 128, 255};

// Four quadrants: red, green / blue, white.
Image quadrants(int side) {
  // The halves split at side / 2. With side 4, pixel (3, 0) has x >= 2 and y < 2, so it is green;
  // (0, 3) is blue. The even sides used here (2, 4 and 8) give four equal quadrants, so a corner
  // pixel is enough to identify each one.
  Image img(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool right = x >= side / 2, bottom = y >= side / 2;
      img.set_pixel(x, y, !bottom ? (right ? kGreen : kRed) : (right ? kWhite : kBlue));
    }
  }
  return img;
}

TEST(VmpSmallUtilitiesTest, SizeArithmetic) {
  struct Zoom {
    VmpSize size, max, expected;
  };
  // The expected sizes keep the proportions and use the smaller of the two ratios. 200x100 in
  // 100x100 has ratios 0.5 and 1, so it becomes 100x50. Small pictures are enlarged: 10x10 grows
  // to 100x100. A zero width has no ratio and gives an empty size.
  for (const auto& c : {Zoom{{200, 100}, {100, 100}, {100, 50}}, Zoom{{50, 100}, {100, 100}, {50, 100}},
                        Zoom{{0, 100}, {100, 100}, {0, 0}}, Zoom{{10, 10}, {100, 100}, {100, 100}}}) {
    EXPECT_EQ(VMUtility_Graphic::zoomSize(c.size, c.max), c.expected);
  }
  struct Limit {
    VmpSize size, expected;
  };
  // In these cases the width decides whether to shrink: 80x300 stays as it is although 300 is over
  // the limit of 100. Once shrinking starts, the longer side is brought to 100, so 300x150 and
  // 150x300 are both divided by three.
  for (const auto& c : {Limit{{80, 300}, {80, 300}}, Limit{{300, 150}, {100, 50}}, Limit{{150, 300}, {50, 100}}}) {
    EXPECT_EQ(VMUtility_Graphic::getImageSize(100, c.size), c.expected);
  }
  // The width follows the height: 50 / 100 is a half, so 200 becomes 100. A zero height leaves
  // nothing to divide by and must give an empty size.
  EXPECT_EQ(VMUtility_Graphic::getImageSizeByHeight(50, {200, 100}), (VmpSize{100, 50}));
  EXPECT_EQ(VMUtility_Graphic::getImageSizeByHeight(50, {200, 0}), VmpSize{});
}

TEST(VMUtility_GraphicTest, DrawsPlainAndBorderedPictures) {
  // The rectangle's origin (5, 5) must not shift the drawing: only its size counts, and the colour
  // reaches both corner pixels (0, 0) and (9, 3).
  const Image plain = VMUtility_Graphic::createImageWithColor(Color::red(), Rect{5, 5, 10, 4});
  ASSERT_EQ(plain.size(), (Size{10, 4}));
  for (auto [x, y] : {std::pair{0, 0}, {9, 3}, {4, 2}}) EXPECT_EQ(plain.pixel(x, y), kRed);

  const Image border = VMUtility_Graphic::getRectBordImageWithColors(Color::blue(), Rect{0, 0, 10, 8});
  // The size must stay 10x8: the outer half of the outline is cut off and does not enlarge the
  // picture.
  ASSERT_EQ(border.size(), (Size{10, 8}));
  // A 2-wide outline on the edges: its inner pixel shows, the rest is white.
  for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 7}, {9, 7}, {5, 0}, {0, 4}}) {
    EXPECT_EQ(border.pixel(x, y), kBlue) << x << "," << y;
  }
  // (1, 1) and (8, 6) lie one pixel in from opposite corners, so a border that is too thick on
  // either side would turn one of them blue.
  for (auto [x, y] : {std::pair{1, 1}, {5, 4}, {8, 6}}) EXPECT_EQ(border.pixel(x, y), kWhite) << x << "," << y;

  // A rectangle without area gives an empty picture, even though its height is 5.
  EXPECT_TRUE(VMUtility_Graphic::createImageWithColor(Color::red(), Rect{0, 0, 0, 5}).empty());
}

TEST(VMUtility_ImageTest, ScalesAndResizesPixels) {
  // Doubling a 2x2 picture leaves one source pixel for each 2x2 block. Only the outer corners are
  // checked, so the test does not depend on how colours blend where the quadrants meet.
  const Image big = VMUtility_Image::scaleImage(quadrants(2), 2.0f);
  ASSERT_EQ(big.size(), (Size{4, 4}));
  EXPECT_EQ(big.pixel(0, 0), kRed);
  EXPECT_EQ(big.pixel(3, 0), kGreen);
  EXPECT_EQ(big.pixel(0, 3), kBlue);
  EXPECT_EQ(big.pixel(3, 3), kWhite);

  // Shrinking 8x8 by half gives 4x4, and the first and last pixels come from deep enough inside
  // their quadrants to keep a pure colour.
  const Image half = VMUtility_Image::scaleImage(quadrants(8), 0.5f);
  ASSERT_EQ(half.size(), (Size{4, 4}));
  EXPECT_EQ(half.pixel(0, 0), kRed);
  EXPECT_EQ(half.pixel(3, 3), kWhite);

  // Stretched, not cropped: each half of a 2x1 picture covers half the width.
  Image two(2, 1);
  two.set_pixel(0, 0, kRed);
  two.set_pixel(1, 0, kBlue);
  const Image wide = VMUtility_Image::reSizeImage(two, Size{8, 3});
  ASSERT_EQ(wide.size(), (Size{8, 3}));
  // The checks use the middle row and the outermost columns: the single source row has to fill all
  // three rows, while the blend around the centre is left open.
  EXPECT_EQ(wide.pixel(0, 1), kRed);
  EXPECT_EQ(wide.pixel(7, 1), kBlue);
  EXPECT_TRUE(VMUtility_Image::scaleImage(quadrants(4), 0.0f).empty());
  // Resizing an empty picture still gives one of the requested size, unlike scaling by zero, which
  // gives an empty picture.
  EXPECT_TRUE(VMUtility_Image::reSizeImage(Image(), Size{4, 4}).size() == (Size{4, 4}));
}

TEST(VMUtility_ImageTest, CapturesViewsAndSaves) {
  vmp_test::TempHome home;
  // The view sits at (100, 100) so that a capture which used the frame's origin would miss it. The
  // picture must start at the view's own corner.
  auto view = std::make_shared<View>(Rect{100, 100, 20, 10});
  view->set_background_color(Color::red());
  auto inner = std::make_shared<View>(Rect{10, 0, 10, 10});
  inner->set_background_color(Color::blue());
  view->add_subview(inner);
  const Image shot = VMUtility_Image::captureImagfeFromView(*view);
  ASSERT_EQ(shot.size(), (Size{20, 10}));
  EXPECT_EQ(shot.pixel(2, 2), kRed);
  // The inner view covers x from 10 to 19, so x = 15 shows its blue and x = 2 above shows the
  // parent's red. This proves that subviews are drawn too.
  EXPECT_EQ(shot.pixel(15, 5), kBlue);

  const std::string path = home.file("shot.png");
  ASSERT_TRUE(VMUtility_Image::saveImageToPngFile(shot, path));
  // PNG keeps pixels without loss, so the reloaded picture can be compared for full equality.
  EXPECT_EQ(Image::load(path), shot);
  // Saving reports failure for a path whose folder was not created, and also for an empty picture
  // under a usable path.
  EXPECT_FALSE(VMUtility_Image::saveImageToPngFile(shot, home.file("missing/shot.png")));
  EXPECT_FALSE(VMUtility_Image::saveImageToPngFile(Image(), home.file("empty.png")));

  VMUtility_Image::saveImageToAlbum(shot);
  VMUtility_Image::saveImageToAlbum(quadrants(4));
  const auto photos = PhotoAlbum::photos();
  // Exactly two photos are expected, so the album has to be empty when the test starts. Photos are
  // listed in the order they were saved, and the second one carries number 2.
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(std::filesystem::path(photos[1]).filename(), "photo-0002.png");
  EXPECT_EQ(Image::load(photos[1]), quadrants(4));
}

TEST(VMLineControlTest, FrameHoldsTheLine) {
  // Frame is in the parent's coordinates, left and right in the view's own. The expected frames
  // start half a line width above the higher point and are dy + width / 2 + 1 high: 0 + 1 + 1 = 2
  // for the flat line, 20 + 2 + 1 = 23 for the sloping ones, 30 + 1.5 + 1 = 32.5 for the vertical
  // one. An end point minus the frame's origin gives the local point: (10, 10) - (10, 9) = (0, 1).
  struct Case {
    Point begin, end;
    double width;
    Rect frame;
    Point left, right;
  } cases[] = {
      {{10, 10}, {30, 10}, 2, {10, 9, 20, 2}, {0, 1}, {20, 1}},
      {{30, 10}, {10, 10}, 2, {10, 9, 20, 2}, {0, 1}, {20, 1}},     // the left point comes first
      {{0, 0}, {40, 20}, 4, {0, -2, 40, 23}, {0, 2}, {40, 22}},      // falling to the right
      {{0, 20}, {40, 0}, 4, {0, -2, 40, 23}, {0, 22}, {40, 2}},      // rising: still inside the view
      {{5, 0}, {5, 30}, 3, {5, -1.5, 3, 32.5}, {0, 1.5}, {0, 31.5}}, // vertical: as wide as the line
  };
  for (const auto& c : cases) {
    VMLineControl line(c.begin, c.end, c.width, Color::red());
    EXPECT_EQ(line.frame(), c.frame) << to_string(c.begin) << to_string(c.end);
    EXPECT_EQ(line.leftPoint(), c.left) << to_string(c.begin) << to_string(c.end);
    EXPECT_EQ(line.rightPoint(), c.right) << to_string(c.begin) << to_string(c.end);
    // The background is gray whatever the line's colour is, so the area around a sloping line is
    // visible.
    EXPECT_EQ(line.background_color(), Color::gray());
  }
}

TEST(VMLineControlTest, DrawsTheLineOverGrey) {
  auto root = std::make_shared<View>(Rect{0, 0, 60, 40});
  root->set_background_color(Color::white());
  auto flat = std::make_shared<VMLineControl>(Point{10, 10}, Point{50, 10}, 2, Color::red());
  // This line climbs 20 over a run of 40, so y drops by 0.5 for each step in x: at x = 30 it is 26
  // and at x = 48 it is 17, the points checked below. Its frame covers y from 14 to 37, which is
  // why (14, 18) shows the background.
  auto rising = std::make_shared<VMLineControl>(Point{10, 36}, Point{50, 16}, 4, Color::blue());
  root->add_subview(flat);
  root->add_subview(rising);
  const Image img = Renderer::render(*root);
  EXPECT_EQ(img.pixel(30, 9), kRed);
  EXPECT_EQ(img.pixel(30, 10), kRed);
  EXPECT_EQ(img.pixel(30, 11), kWhite);  // below the view
  EXPECT_EQ(img.pixel(30, 26), kBlue);   // on the line's middle (30, 26)
  EXPECT_EQ(img.pixel(48, 17), kBlue);   // near its top end: drawn, not cut off
  EXPECT_EQ(img.pixel(14, 18), kGrey);   // inside the view, off the line
  EXPECT_NE(dump_tree(*root).find("VMLineControl frame=(10,9,40x2) line=(0,1)-(40,1) width=2 color=#ff0000"),
            std::string::npos)
      << dump_tree(*root);
}

// Shared setup for the lookups that depend on the global window state. Windows are kept in a
// member so that they live until the test ends or removes them, and each call of show() makes its
// window the key one, so the last window shown is where a lookup starts.
class TopControllerTest : public ::testing::Test {
protected:
  std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root, double level = Window::kLevelNormal) {
    auto w = Window::make();
    w->set_window_level(level);
    w->set_root_view_controller(root);
    w->make_key_and_visible();
    m_windows.push_back(w);
    return w;
  }
  // Discards log output during a test. It is declared before the windows, so they are destroyed
  // first, while the sink is still in place.
  platform::ScopedLogSink m_quiet{[](std::string_view) {}};
  std::vector<std::shared_ptr<Window>> m_windows;
};

TEST_F(TopControllerTest, NoKeyWindowGivesNothing) {
  auto w = Window::make();  // never made key
  w->set_root_view_controller(std::make_shared<ViewController>());
  // Guards the precondition: a key window left over from another test would make the next check
  // meaningless.
  ASSERT_EQ(Window::key_window(), nullptr);
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), nullptr);
}

TEST_F(TopControllerTest, TheRootViewsControllerWhenItIsTheFirstSubview) {
  auto root = std::make_shared<ViewController>();
  show(root);
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), root);
  // A navigation root is found the same way: through its view.
  auto nav = NavigationController::make(std::make_shared<ViewController>());
  show(nav);
  // The result is the navigation controller itself and not the controller on its stack, because
  // the first-subview check answers before the root is unwrapped.
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), nav);
}

TEST_F(TopControllerTest, WalksNavigationAndTabsWhenTheFirstSubviewIsNoControllers) {
  auto home = std::make_shared<ViewController>(), detail = std::make_shared<ViewController>();
  auto nav = NavigationController::make(home);
  nav->push(detail);
  auto w = Window::make();
  // This view's next responder is no controller, so the lookup has to go on to the root
  // controller. It stays in front for the whole test, including after the root is replaced.
  w->add_subview(std::make_shared<View>(Rect{0, 0, 10, 10}));  // a plain view comes first
  w->set_root_view_controller(nav);
  w->make_key_and_visible();
  m_windows.push_back(w);
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), detail);
  auto modal = std::make_shared<ViewController>();
  // The modal is presented from the pushed controller, yet the navigation controller must report
  // it as presented too. Dismissing it makes the stack's top visible again.
  ASSERT_TRUE(detail->present(modal, false));
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), modal);
  EXPECT_EQ(VmpUtility_FindTopController::getVisibleViewController(*nav), modal);
  modal->dismiss(false);
  EXPECT_EQ(VmpUtility_FindTopController::getVisibleViewController(*nav), detail);

  // A tab bar root: its first child, or that child's visible controller.
  auto inner_nav = NavigationController::make(std::make_shared<ViewController>());
  auto inner_top = std::make_shared<ViewController>();
  inner_nav->push(inner_top);
  auto tabs = std::make_shared<TabBarController>();
  // Only the first tab counts. It is a navigation controller, so the search goes one level deeper
  // and finds the controller on top of its stack.
  tabs->set_view_controllers({inner_nav, std::make_shared<ViewController>()});
  w->set_root_view_controller(tabs);
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), inner_top);
  auto plain_first = std::make_shared<ViewController>();
  tabs->set_view_controllers({plain_first});
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), plain_first);
  tabs->set_view_controllers({});
  // Without tabs the root has no children, and the result is null rather than the tab bar
  // controller.
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), nullptr);
}

TEST_F(TopControllerTest, AnAlertLevelKeyWindowDefersToTheFirstNormalWindow) {
  auto main_root = std::make_shared<ViewController>();
  show(main_root);
  auto overlay_root = std::make_shared<ViewController>();
  // Shown last, so the overlay becomes key. Its level is not normal, so its own controller must
  // not be returned although its view is attached in the same way.
  auto overlay = show(overlay_root, Window::kLevelAlert);
  EXPECT_TRUE(overlay->is_key_window());
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), main_root);
  // Windows are stored in the order shown, so the first is the normal one, and the vector holds
  // this test's only reference to it. With just the alert window left there is nothing to fall
  // back to.
  m_windows.erase(m_windows.begin());  // the normal window goes away
  EXPECT_EQ(VmpUtility_FindTopController::getAppTopViewController(), nullptr);
}

// Climbs from several starting points. A label two views deep finds the inner controller and stops
// there, a label beside the inner view finds the outer one, and a controller's own view finds that
// controller. A view placed directly in the window, or attached to nothing, finds none.
TEST(FindUIViewControllerTest, NearestControllerUpTheChain) {
  auto window = Window::make();
  auto outer = std::make_shared<ViewController>(), inner = std::make_shared<ViewController>();
  window->set_root_view_controller(outer);
  outer->add_child(inner);
  // Joins the two view trees, so a climb from the deep label could run on to the outer controller.
  // The test shows that the nearer one wins.
  outer->view()->add_subview(inner->view());
  auto deep = std::make_shared<Label>(Rect{0, 0, 10, 10});
  auto holder = std::make_shared<View>(Rect{0, 0, 50, 50});
  holder->add_subview(deep);
  inner->view()->add_subview(holder);
  auto beside = std::make_shared<Label>();
  outer->view()->add_subview(beside);
  EXPECT_EQ(FindUIViewController::firstAvailableUIViewController(*deep), inner);
  EXPECT_EQ(FindUIViewController::firstAvailableUIViewController(*beside), outer);
  EXPECT_EQ(FindUIViewController::firstAvailableUIViewController(*inner->view()), inner);
  auto loose = std::make_shared<View>();
  window->add_subview(loose);
  EXPECT_EQ(FindUIViewController::firstAvailableUIViewController(*loose), nullptr);  // reaches the window's end
  EXPECT_EQ(FindUIViewController::firstAvailableUIViewController(View()), nullptr);
}

}  // namespace
