#include "platform/ui/Renderer.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

const Rgba8 kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

std::shared_ptr<View> box(Rect frame, Color bg) {
  auto v = std::make_shared<View>(frame);
  v->set_background_color(bg);
  return v;
}

// Pixels darker than mid grey inside `area`.
int dark_pixels(const Image& img, const Rect& area) {
  int n = 0;
  for (int y = int(area.min_y()); y < int(area.max_y()); ++y) {
    for (int x = int(area.min_x()); x < int(area.max_x()); ++x) {
      const Rgba8 p = img.pixel(x, y);
      if (p.a > 0 && p.r + p.g + p.b < 3 * 128) ++n;
    }
  }
  return n;
}

TEST(Renderer, DrawsFramesOffsetsAlphaClipsAndHiddenViews) {
  auto root = box({0, 0, 100, 100}, Color::white());
  auto red = box({10, 10, 30, 30}, Color::red());
  auto inner = box({20, 20, 30, 30}, Color::blue());  // pokes out of red
  red->add_subview(inner);
  root->add_subview(red);
  auto clipped = box({60, 10, 20, 20}, Color::red());
  clipped->set_clips_to_bounds(true);
  clipped->add_subview(box({10, 10, 30, 30}, Color::green()));
  root->add_subview(clipped);
  auto faint = box({10, 60, 20, 20}, Color::black());
  faint->set_alpha(0.5);
  root->add_subview(faint);
  auto hidden = box({60, 60, 20, 20}, Color::black());
  hidden->set_hidden(true);
  root->add_subview(hidden);
  auto scrolled = box({40, 60, 10, 10}, Color::red());
  scrolled->set_bounds(Rect{5, 0, 10, 10});  // content shifted left by 5
  scrolled->add_subview(box({5, 0, 5, 5}, Color::green()));
  root->add_subview(scrolled);

  const Image img = Renderer::render(*root);
  ASSERT_EQ(img.size(), (Size{100, 100}));
  EXPECT_EQ(img.pixel(15, 15), kRed);
  EXPECT_EQ(img.pixel(35, 35), kBlue);
  EXPECT_EQ(img.pixel(55, 55), kBlue);    // not clipped by red
  EXPECT_EQ(img.pixel(75, 25), kGreen);
  EXPECT_EQ(img.pixel(85, 35), kWhite);   // clipped by its superview
  EXPECT_NEAR(img.pixel(15, 65).r, 128, 1);
  EXPECT_EQ(img.pixel(65, 65), kWhite);
  EXPECT_EQ(img.pixel(41, 61), kGreen);
  EXPECT_EQ(img.pixel(46, 61), kRed);
}

TEST(Renderer, DrawsTextInsideTheLabelAndImagesByContentMode) {
  auto root = box({0, 0, 200, 100}, Color::white());
  auto label = std::make_shared<Label>(Rect{10, 10, 120, 30}, "Velmorin 影视");
  label->set_font(Font::system(20));
  root->add_subview(label);
  auto picture = std::make_shared<Image>(Image::filled(10, 20, Color::red()));
  auto fit = std::make_shared<ImageView>(Rect{140, 50, 40, 40}, picture);
  fit->set_content_mode(ContentMode::kScaleAspectFit);  // 20x40 in the middle
  root->add_subview(fit);

  const Image img = Renderer::render(*root);
  EXPECT_GT(dark_pixels(img, Rect{10, 10, 120, 30}), 80);
  EXPECT_EQ(dark_pixels(img, Rect{0, 45, 135, 55}), 0);
  EXPECT_EQ(img.pixel(160, 70), kRed);
  EXPECT_EQ(img.pixel(145, 70), kWhite);
  EXPECT_EQ(img.pixel(175, 70), kWhite);
}

// A label a little lower than its font's line (13-point text in a strip of
// 12) still shows the whole line, overflowing its frame evenly, as the
// device does; a second line that does not fit stays hidden.
TEST(Renderer, ALineTallerThanItsLabelIsDrawnWholeAroundIt) {
  auto root = box({0, 0, 200, 100}, Color::white());
  auto label = std::make_shared<Label>(Rect{10, 40, 180, 12}, "gjpqy 更新至3集");
  label->set_font(Font::system(13));
  label->set_number_of_lines(2);
  root->add_subview(label);
  const double overflow = (Font::system(13).line_height() - 12) / 2;
  ASSERT_GT(overflow, 0.5);

  const Image img = Renderer::render(*root);
  EXPECT_GT(dark_pixels(img, Rect{10, 40, 180, 12}), 40);
  // The descenders below the frame are drawn, and nothing further down.
  EXPECT_GT(dark_pixels(img, Rect{10, 52, 180, overflow}), 0);
  EXPECT_EQ(dark_pixels(img, Rect{10, 52 + overflow + 1, 180, 30}), 0);
}

// Line spacing moves every line after the first down by the spacing: the
// centred block is 24 + 20 + 24 high in 100 (lines at 16 and 60); without
// spacing it is 48 high (lines at 26 and 50), its second line in that gap.
TEST(Renderer, LineSpacingLeavesAGapBetweenDrawnLines) {
  struct Case {
    double spacing;
    Rect first, gap, second;
    bool gap_is_blank;
  } cases[] = {
      {20, {0, 16, 200, 24}, {0, 42, 200, 16}, {0, 60, 200, 24}, true},
      {0, {0, 26, 200, 24}, {0, 52, 200, 20}, {0, 52, 200, 20}, false},
  };
  for (const auto& c : cases) {
    auto root = box({0, 0, 200, 100}, Color::white());
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 100}, "HHHH HHHH\nHHHH HHHH");
    label->set_font(Font::system(20));
    label->set_number_of_lines(0);
    label->set_line_spacing(c.spacing);
    root->add_subview(label);
    const Image img = Renderer::render(*root);
    EXPECT_GT(dark_pixels(img, c.first), 100) << c.spacing;
    EXPECT_GT(dark_pixels(img, c.second), 100) << c.spacing;
    if (c.gap_is_blank) {
      EXPECT_EQ(dark_pixels(img, c.gap), 0) << c.spacing;
      EXPECT_EQ(dark_pixels(img, Rect{0, 0, 200, 15}), 0);
      EXPECT_EQ(dark_pixels(img, Rect{0, 85, 200, 15}), 0);
    }
  }
}

TEST(Renderer, ButtonImagesLargerThanTheButtonAreShrunkToFitAndSmallerOnesAreNot) {
  auto root = box({0, 0, 200, 100}, Color::white());
  // A double-size picture (164x112 for an 82x56 button): a red square in
  // its middle lands at half size in the button's middle.
  Image twice = Image::filled(164, 112, Color::white());
  for (int y = 36; y < 76; ++y) {
    for (int x = 62; x < 102; ++x) twice.set_pixel(x, y, kRed);
  }
  auto big = std::make_shared<Button>(Rect{0, 0, 82, 56}, "", ButtonType::kCustom);
  big->set_image(std::make_shared<Image>(twice));
  root->add_subview(big);
  auto small = std::make_shared<Button>(Rect{100, 0, 82, 56}, "", ButtonType::kCustom);
  small->set_image(std::make_shared<Image>(Image::filled(10, 10, Color::blue())));
  root->add_subview(small);

  const Image img = Renderer::render(*root);
  EXPECT_EQ(img.pixel(41, 28), kRed);
  EXPECT_EQ(img.pixel(41, 16), kWhite); // drawn at full size the square would reach up to y 8
  EXPECT_EQ(img.pixel(41, 60), kWhite); // nothing spills below the button
  EXPECT_EQ(img.pixel(141, 28), kBlue);
  EXPECT_EQ(img.pixel(134, 28), kWhite); // the small picture keeps its 10 points
  EXPECT_EQ(img.pixel(147, 28), kWhite);
}

// Pictures and tests may draw away from the main thread: labels drawn on
// four threads at once come out as they do on one (the font libraries'
// caches are filled under one lock; a ThreadSanitizer build checks it).
TEST(Renderer, TextDrawnOnFourThreadsAtOnceMatchesTextDrawnOnOne) {
  auto scene = [] {
    auto root = box({0, 0, 240, 90}, Color::white());
    const char* texts[] = {"Velmorin 影视", "gjpqy 更新至3集", "热播推荐 12:30"};
    for (int i = 0; i < 3; ++i) {
      auto label = std::make_shared<Label>(Rect{5, 5 + 28.0 * i, 230, 26}, texts[i]);
      label->set_font(i == 1 ? Font::bold_system(17) : Font::system(15 + 2 * i));
      root->add_subview(label);
    }
    return root;
  };
  const Image one = Renderer::render(*scene());
  ASSERT_GT(dark_pixels(one, Rect{0, 0, 240, 90}), 200);
  std::vector<Image> drawn(4);
  std::vector<std::thread> threads;
  for (auto& out : drawn) {
    threads.emplace_back([&out, &scene] {
      for (int round = 0; round < 5; ++round) out = Renderer::render(*scene());
    });
  }
  for (auto& t : threads) t.join();
  for (const Image& image : drawn) EXPECT_TRUE(image == one);
}

TEST(Renderer, RoundsCornersAndDrawsBordersInsideTheBounds) {
  auto root = box({0, 0, 100, 100}, Color::white());
  // A rounded, bordered box over a red child that pokes out of its corner.
  auto card = box({10, 10, 60, 40}, Color::blue());
  card->set_corner_radius(10);
  card->set_border_width(2);
  card->set_border_color(Color::green());
  card->set_clips_to_bounds(true);
  card->add_subview(box({-5, -5, 20, 20}, Color::red()));
  root->add_subview(card);
  // Rounded without clipping: the background is rounded, the child is not cut.
  auto loose = box({10, 60, 40, 30}, Color::blue());
  loose->set_corner_radius(15);
  loose->add_subview(box({30, 20, 20, 20}, Color::red()));
  root->add_subview(loose);

  const Image img = Renderer::render(*root);
  EXPECT_EQ(img.pixel(11, 11), kWhite);   // outside the rounded corner
  EXPECT_EQ(img.pixel(40, 30), kBlue);    // the middle
  EXPECT_EQ(img.pixel(40, 10), kGreen);   // the border, inside the top edge, over the content
  EXPECT_EQ(img.pixel(69, 30), kGreen);   // and the right edge
  EXPECT_EQ(img.pixel(71, 30), kWhite);   // nothing outside the bounds
  EXPECT_EQ(img.pixel(17, 17), kRed);     // the child inside the rounded clip
  EXPECT_EQ(img.pixel(11, 61), kWhite);   // the unclipped box's corner is round too
  EXPECT_EQ(img.pixel(55, 85), kRed);     // its child pokes out
}

TEST(Renderer, StretchablePicturesKeepTheirCaps) {
  // A 9 x 9 picture: a red frame 4 pixels wide around one green pixel.
  Image frame = Image::filled(9, 9, Color::red());
  frame.set_pixel(4, 4, {0, 255, 0, 255});
  const auto caps = std::make_shared<Image>(frame.stretchable(4, 4));
  EXPECT_EQ(caps->cap_insets(), (EdgeInsets{4, 4, 4, 4}));
  EXPECT_EQ(frame.stretchable(0, 4).cap_insets(), (EdgeInsets{4, 0, 4, 0}));  // a 0 cap: that axis scales whole
  EXPECT_EQ(frame.resizable({20, 20, 20, 20}).cap_insets(), (EdgeInsets{9, 9, 0, 0}));  // held to the picture

  auto root = box({0, 0, 120, 60}, Color::white());
  auto wide = std::make_shared<ImageView>(Rect{0, 0, 100, 40}, caps);
  root->add_subview(wide);
  auto plain = std::make_shared<ImageView>(Rect{100, 0, 18, 18}, std::make_shared<Image>(frame));
  root->add_subview(plain);
  auto small = std::make_shared<Button>(Rect{0, 44, 4, 4}, "", ButtonType::kCustom);
  small->set_background_image(caps);
  root->add_subview(small);
  const Image img = Renderer::render(*root);
  EXPECT_EQ(img.pixel(2, 2), kRed);    // the caps keep 4 pixels
  EXPECT_EQ(img.pixel(97, 37), kRed);
  EXPECT_EQ(img.pixel(6, 20), kGreen);  // the middle pixel stretches over the rest
  EXPECT_EQ(img.pixel(50, 5), kGreen);
  EXPECT_EQ(img.pixel(94, 20), kGreen);
  EXPECT_EQ(img.pixel(104, 9).g, 0);    // a picture without caps scales whole: red at 4 of 18
  EXPECT_EQ(img.pixel(1, 45), kRed);    // caps wider than the button shrink into it
}

// An emoji is drawn in colour from the colour-emoji face, a full em wide,
// not as a box in the text's colour.
TEST(Renderer, DrawsAnEmojiInColour) {
  auto root = box({0, 0, 60, 40}, Color::white());
  auto label = std::make_shared<Label>(Rect{0, 0, 60, 40}, "\U0001F600");
  label->set_font(Font::system(30));
  root->add_subview(label);
  EXPECT_EQ(label->layout_for_width(60).size().width, 30);
  const Image img = Renderer::render(*root);
  int coloured = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      const Rgba8 p = img.pixel(x, y);
      if (p.r > 180 && p.g > 120 && p.b < 90) ++coloured;  // the face's yellow
    }
  }
  EXPECT_GT(coloured, 100);
}

TEST(TextField, ShowsTheCaretsEndOfALongTextWhileEditing) {
  auto root = box({0, 0, 200, 40}, Color::white());
  auto field = std::make_shared<TextField>(Rect{0, 0, 112, 40});
  field->set_font(Font::system(20));  // 100 points inside: five ideographs
  field->set_text("一二三四五六七八");
  root->add_subview(field);
  EXPECT_EQ(field->display_layout(100).lines().front().text, "一二三四\u2026");
  ASSERT_TRUE(field->become_first_responder());
  EXPECT_EQ(field->display_layout(100).lines().front().text, "五六七八");
  field->insert_text("九");
  EXPECT_EQ(field->display_layout(100).lines().front().text, "六七八九");
  field->resign_first_responder();
  EXPECT_EQ(field->display_layout(100).lines().front().text, "一二三四\u2026");
}

TEST(Renderer, WritesAPng) {
  auto root = box({0, 0, 64, 32}, Color::blue());
  const auto path = (std::filesystem::temp_directory_path() / "vmui-render-test.png").string();
  std::string error;
  ASSERT_TRUE(Renderer::render_png(*root, path, &error)) << error;
  const auto back = Image::load(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (Size{64, 32}));
  EXPECT_EQ(back->pixel(10, 10), kBlue);
}

TEST(TreeDump, OneLinePerViewWithItsAttributes) {
  auto root = box({0, 0, 300, 200}, Color::white());
  root->set_identifier("screen");
  auto title = std::make_shared<Label>(Rect{10, 10, 200, 21}, "Say \"hi\"\n");
  title->set_tag(3);
  root->add_subview(title);
  auto play = std::make_shared<Button>(Rect{10, 40, 80, 30}, "Play");
  play->set_enabled(false);
  root->add_subview(play);
  auto hidden = std::make_shared<View>(Rect{0, 0, 1, 1});
  hidden->set_hidden(true);
  hidden->add_subview(std::make_shared<View>());
  root->add_subview(hidden);
  auto faint = std::make_shared<ImageView>(Rect{0.5, 1.25, 16, 16});
  faint->set_alpha(0.25);
  root->add_subview(faint);
  EXPECT_EQ(dump_tree(*root),
            "View #screen frame=(0,0,300x200) bg=#ffffff\n"
            "  Label frame=(10,10,200x21) \"Say \\\"hi\\\"\\n\" tag=3\n"
            "  Button frame=(10,40,80x30) \"Play\" disabled\n"
            "  View frame=(0,0,1x1) hidden\n"
            "  ImageView frame=(0.5,1.25,16x16) image=none alpha=0.25\n");
  EXPECT_NE(dump_tree(*root, DumpHidden::kShowAll).find("    View frame=(0,0,0x0)"), std::string::npos);
}

}  // namespace
}  // namespace platform::ui
