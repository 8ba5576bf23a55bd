#include "platform/device/FastPng.h"

#include <gtest/gtest.h>

namespace platform::device {
namespace {

TEST(FastPng, DecodesToTheSamePixelsAsDrawn) {
  // Steps in every channel, both directions, so the row filter's wrap-around
  // (a byte minus a larger one) is exercised; sizes 1x1 and odd widths too.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{257, 31}}) {
    ui::Image img(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        img.set_pixel(x, y,
                      {static_cast<std::uint8_t>((x * 37 + y) & 0xff),
                       static_cast<std::uint8_t>(255 - x * 11),
                       static_cast<std::uint8_t>((x % 2) ? 250 : 3), 255});
      }
    }
    const std::string png = encode_screen_png(img);
    const auto back = ui::Image::decode_png(png);
    ASSERT_TRUE(back) << w << "x" << h;
    EXPECT_EQ(*back, img) << w << "x" << h;
  }
  EXPECT_EQ(encode_screen_png(ui::Image()), "");
}

} // namespace
} // namespace platform::device
