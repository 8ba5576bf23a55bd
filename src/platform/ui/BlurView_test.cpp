#include "platform/ui/BlurView.h"

#include "platform/ui/Renderer.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// Black and white stripes four points wide, 60 x 20, with a blur view over
// the columns [20, 40) and a white bar on top of it at x 36.
struct Stripes {
  std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 60, 20});
  std::shared_ptr<BlurView> blur;
  explicit Stripes(const Color& tint, const AffineTransform& t = AffineTransform::identity()) {
    root->set_background_color(Color::white());
    for (int x = 0; x < 60; x += 8) {
      auto s = std::make_shared<View>(Rect{double(x), 0, 4, 20});
      s->set_background_color(Color::black());
      root->add_subview(s);
    }
    auto holder = std::make_shared<View>(Rect{20, 0, 20, 20});
    holder->set_transform(t);
    blur = std::make_shared<BlurView>(Rect{0, 0, 20, 20}, tint, 4);
    holder->add_subview(blur);
    root->add_subview(holder);
  }
};

TEST(BlurView, BlursWhatLiesBehindItOnlyInsideItsFrameThenTints) {
  Stripes plain(Color::clear());
  const Image img = Renderer::render(*plain.root);
  // Outside: the stripes stay sharp.
  EXPECT_EQ(img.pixel(2, 10), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(img.pixel(6, 10), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(img.pixel(46, 10), (Rgba8{255, 255, 255, 255}));
  // Inside: every pixel is a mix, near the stripes' mean grey.
  for (int x = 22; x < 38; ++x) {
    const int v = img.pixel(x, 10).r;
    EXPECT_GT(v, 60) << x;
    EXPECT_LT(v, 195) << x;
  }
  // The tint lies over the blur.
  Stripes tinted(Color::black().with_alpha(0.5));
  const Image dark = Renderer::render(*tinted.root);
  EXPECT_LT(dark.pixel(30, 10).r, img.pixel(30, 10).r);
  EXPECT_EQ(dark.pixel(6, 10), (Rgba8{255, 255, 255, 255}));
  // Touches go through it to what lies behind.
  EXPECT_FALSE(tinted.blur->user_interaction_enabled());
}

TEST(BlurView, FollowsItsPlaceOnScreenUnderATransform) {
  // Turned a half turn about its centre the holder covers the same columns.
  Stripes turned(Color::clear(), AffineTransform::rotation(3.14159265358979));
  const Image img = Renderer::render(*turned.root);
  EXPECT_EQ(img.pixel(14, 10), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(img.pixel(46, 10), (Rgba8{255, 255, 255, 255}));
  const int v = img.pixel(30, 10).r;
  EXPECT_GT(v, 60);
  EXPECT_LT(v, 195);
}

} // namespace
} // namespace platform::ui
