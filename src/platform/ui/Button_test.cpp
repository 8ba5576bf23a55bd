#include "platform/ui/Button.h"

#include "platform/ui/Renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

// The columns a colour covers in a rendered button: [first, last], or
// {-1, -1} when it is nowhere.
struct Span {
  int first = -1;
  int last = -1;
};

Span columns(const Image& img, bool (*is)(Rgba8)) {
  Span s;
  for (int x = 0; x < img.width(); ++x) {
    for (int y = 0; y < img.height(); ++y) {
      if (!is(img.pixel(x, y))) continue;
      if (s.first < 0) s.first = x;
      s.last = x;
      break;
    }
  }
  return s;
}

bool red(Rgba8 p) { return p.r > 200 && p.g < 60 && p.b < 60; }
// The title's ink: blue, anti-aliased against white.
bool blue(Rgba8 p) { return p.b > 150 && p.r < 150 && p.g < 150; }

// A button on white with a red picture and a blue title.
Image render(const std::shared_ptr<Button>& b) {
  auto root = std::make_shared<View>(Rect{0, 0, b->frame().size.width, b->frame().size.height});
  root->set_background_color(Color::white());
  root->add_subview(b);
  return Renderer::render(*root);
}

std::shared_ptr<Button> make(Size size, const std::string& title, Size picture, const Font& font) {
  auto b =
      std::make_shared<Button>(Rect{0, 0, size.width, size.height}, title, ButtonType::kCustom);
  b->set_font(font);
  b->set_title_color(Color::blue());
  b->set_image(std::make_shared<Image>(
      Image::filled(int(picture.width), int(picture.height), Color::red())));
  return b;
}

// The player's clarity button: its title pulled in by a right inset of 10,
// its picture pushed right by a left inset of 53. The pair does not fit the
// 17 points the picture's inset leaves, so the picture starts there, right
// of the title, instead of being drawn over it.
TEST(ButtonPlacement, APictureInsetPastThePairStartsAtItsRoomRightOfTheTitle) {
  auto b = make({70, 46}, "高清", {12, 20}, Font("HelveticaNeue", 19));
  b->set_title_edge_insets({0, 0, 0, 10});
  b->set_image_edge_insets({0, 53, 0, 0});
  const Image img = render(b);
  const Span picture = columns(img, red), title = columns(img, blue);
  ASSERT_GE(title.first, 0);
  EXPECT_EQ(picture.first, 53);
  EXPECT_EQ(picture.last, 64);
  EXPECT_LE(title.last, picture.first); // their edges may share a column
  // The title, centred with the picture in the 60 points its inset leaves.
  const double tw = b->title_rect().size.width;
  EXPECT_NEAR(b->title_rect().origin.x, (60 - (12 + tw)) / 2 + 12, 1e-9);
  EXPECT_GE(title.first, int((60 - (12 + tw)) / 2 + 12));
}

// Centred content: each inset moves its own part by half the difference of
// its opposite insets; the media page's bar sizes its buttons title + picture
// + 9 and sets insets that put the picture at the left edge and the title 9
// points right of it (also for a shorter title in the same frame).
TEST(ButtonPlacement, CentredPartsMoveByHalfTheirOwnInsetsWithNoGapBetweenThem) {
  const Font font("HelveticaNeue", 21);
  const double i = 20;
  const double w = font.width_of("已收藏") + i + 9;
  for (const std::string title : {"已收藏", "收藏"}) {
    SCOPED_TRACE(title);
    auto b = make({w, 30}, title, {i, 20}, font);
    const double t = font.width_of(title);
    b->set_image_edge_insets({0, t + i - w, 0, 0});
    b->set_title_edge_insets({0, 18 - (w - t - i), 0, 0});
    const Image img = render(b);
    EXPECT_EQ(columns(img, red).first, 0);
    EXPECT_EQ(columns(img, red).last, int(i) - 1);
    EXPECT_NEAR(b->title_rect().origin.x, i + 9, 1e-9);
    EXPECT_GE(columns(img, blue).first, int(i) + 9);
    EXPECT_LE(columns(img, blue).first, int(i) + 12);
  }
  // Without insets the pair is centred with nothing between its parts.
  auto plain = make({100, 30}, "OK", {20, 20}, font);
  const double t = plain->title_rect().size.width;
  EXPECT_EQ(plain->image_rect(), (Rect{(100 - 20 - t) / 2, 5, 20, 20}));
  EXPECT_NEAR(plain->title_rect().origin.x, (100 - 20 - t) / 2 + 20, 1e-9);
  EXPECT_EQ(plain->size_that_fits({}).width, 20 + std::ceil(font.width_of("OK")));
}

// Content at the left and top: an inset moves its part by the whole inset;
// the title's left inset counts from the picture's right edge. Right and
// bottom alignment mirror it.
TEST(ButtonPlacement, EdgeAlignedPartsStartAtTheirInsets) {
  const Font font("HelveticaNeue", 13);
  struct Case {
    ContentHorizontalAlignment h;
    ContentVerticalAlignment v;
    EdgeInsets image, title;
    Point image_at, title_at;
  };
  const double tw = font.width_of("换一批"), th = font.line_height();
  const Case cases[] = {
      {ContentHorizontalAlignment::kLeft,
       ContentVerticalAlignment::kTop,
       {12, 24, 0, 0},
       {42, 10, 0, 0},
       {24, 12},
       {10 + 30, 42}},
      {ContentHorizontalAlignment::kRight,
       ContentVerticalAlignment::kBottom,
       {0, 0, 5, 7},
       {0, 0, 3, 2},
       {77 - 7 - 30 - tw, 77 - 5 - 30},
       {77 - 2 - tw, 77 - 3 - th}},
  };
  for (const Case& c : cases) {
    auto b = make({77, 77}, "换一批", {30, 30}, font);
    b->set_content_horizontal_alignment(c.h);
    b->set_content_vertical_alignment(c.v);
    b->set_image_edge_insets(c.image);
    b->set_title_edge_insets(c.title);
    EXPECT_NEAR(b->image_rect().origin.x, c.image_at.x, 1e-9);
    EXPECT_NEAR(b->image_rect().origin.y, c.image_at.y, 1e-9);
    EXPECT_NEAR(b->title_rect().origin.x, c.title_at.x, 1e-9);
    EXPECT_NEAR(b->title_rect().origin.y, c.title_at.y, 1e-9);
  }
}

// Content insets move the picture and the title together, where a title
// inset moves the title alone; the fitting size grows by them.
TEST(ButtonPlacement, ContentInsetsMoveThePairTogether) {
  const Font font("HelveticaNeue", 13);
  auto content = make({77, 77}, "换一批", {30, 30}, font);
  auto title = make({77, 77}, "换一批", {30, 30}, font);
  for (auto* b : {&content, &title}) {
    (*b)->set_content_horizontal_alignment(ContentHorizontalAlignment::kLeft);
    (*b)->set_content_vertical_alignment(ContentVerticalAlignment::kTop);
  }
  const Size before = content->size_that_fits({});
  content->set_content_edge_insets({1, 10, 2, 3});
  title->set_title_edge_insets({1, 10, 2, 3});
  EXPECT_EQ(content->image_rect().origin, (Point{10, 1}));
  EXPECT_EQ(content->title_rect().origin.x, 10 + 30);
  EXPECT_EQ(title->image_rect().origin, (Point{0, 0}));
  EXPECT_EQ(title->title_rect().origin.x, 10 + 30);
  EXPECT_EQ(content->size_that_fits({}), (Size{before.width + 13, before.height + 3}));
}

// A title wider than the button starts at its left edge and is cut at its
// tail; a picture larger than the room its insets leave is shrunk into it.
TEST(ButtonPlacement, OverlongTitlesStartAtTheLeftAndPicturesShrinkIntoTheirRoom) {
  auto b = make({60, 30}, "一个很长很长的标题", {0, 0}, Font::system(15));
  b->set_image(nullptr);
  EXPECT_EQ(b->title_rect().origin.x, 0);
  EXPECT_EQ(b->title_rect().size.width, 60);
  EXPECT_GE(columns(render(b), blue).first, 0);

  auto tile = make({44, 44}, "", {44, 44}, Font::system(15));
  tile->set_image_edge_insets({7, 7, 7, 7});
  const Rect r = tile->image_rect();
  for (double v : {r.origin.x, r.origin.y})
    EXPECT_NEAR(v, 7, 1e-9);
  for (double v : {r.size.width, r.size.height})
    EXPECT_NEAR(v, 30, 1e-9);
  const Image img = render(tile);
  EXPECT_EQ(columns(img, red).first, 7);
  EXPECT_EQ(columns(img, red).last, 36);

  // Insets that centre a double-size picture make its room larger than the
  // button: the picture is still shrunk into the button, centred.
  auto twice = make({40, 40}, "", {80, 60}, Font::system(15));
  twice->set_image_edge_insets({-10, -20, -10, -20});
  const Rect t = twice->image_rect();
  EXPECT_NEAR(t.origin.x, 0, 1e-9);
  EXPECT_NEAR(t.origin.y, 5, 1e-9);
  EXPECT_NEAR(t.size.width, 40, 1e-9);
  EXPECT_NEAR(t.size.height, 30, 1e-9);
}

// A finger on a button darkens its pictures (image and background) unless a
// pressed picture of its own is given or the button turns this off; clear
// parts of a picture stay clear, so the backdrop does not darken around it.
TEST(ButtonPressed, PicturesWithoutAPressedOneAreDrawnDarkerWhileHighlighted) {
  const auto red_at = [](const std::shared_ptr<Button>& b) { return render(b).pixel(10, 10); };
  auto b = make({20, 20}, "", {20, 20}, Font::system(15));
  const Rgba8 normal = red_at(b);
  b->set_highlighted(true);
  const Rgba8 pressed = red_at(b);
  EXPECT_LT(pressed.r, normal.r - 50) << "the picture is darkened";
  EXPECT_EQ(pressed.a, 255);

  b->set_adjusts_image_when_highlighted(false);
  EXPECT_EQ(red_at(b).r, normal.r) << "turned off: drawn as it is";

  b->set_adjusts_image_when_highlighted(true);
  b->set_image(std::make_shared<Image>(Image::filled(20, 20, Color::red())),
               ControlState::kHighlighted);
  EXPECT_EQ(red_at(b).r, normal.r) << "its own pressed picture is drawn as it is";

  auto plate = make({20, 20}, "", {0, 0}, Font::system(15));
  plate->set_image(nullptr);
  plate->set_background_image(std::make_shared<Image>(Image::filled(20, 20, Color::red())));
  plate->set_highlighted(true);
  EXPECT_LT(red_at(plate).r, normal.r - 50) << "a background picture is darkened too";

  auto clear = make({20, 20}, "", {20, 20}, Font::system(15));
  clear->set_image(std::make_shared<Image>(Image::filled(20, 20, Color::clear())));
  clear->set_highlighted(true);
  const Rgba8 backdrop = red_at(clear);
  EXPECT_EQ(backdrop.r, 255);
  EXPECT_EQ(backdrop.g, 255);
}

} // namespace
} // namespace platform::ui
