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

// A picture with detail in every row, so every band compresses to bytes of
// its own.
ui::Image striped(int w, int h) {
  ui::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set_pixel(x, y, {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3),
                           static_cast<std::uint8_t>(x ^ y), 255});
  return img;
}

TEST(ScreenPngEncoder, RecompressesOnlyChangedBandsAndNeverServesAStaleOne) {
  constexpr int kRows = ScreenPngEncoder::kBandRows;
  constexpr int kW = 37;
  constexpr int kH = kRows * 4 + 5; // a last band of 5 rows
  constexpr ui::Rgba8 kMark{1, 2, 3, 255};
  // Each step changes the picture the encoder saw last; the PNG must show
  // exactly the new picture and be what a fresh encoder makes of it.
  struct Step {
    const char* what;
    int x, y;  // pixel set to kMark; -1: none
    int bands; // bands compressed again
  };
  const Step steps[] = {
      {"first picture: every band", -1, -1, 5},
      {"same picture: nothing", -1, -1, 0},
      {"one pixel in the first row", 0, 0, 1},
      {"the last pixel of a band", kW - 1, kRows - 1, 1},
      {"the first row of the next band", 3, kRows, 1},
      {"the short last band", kW - 1, kH - 1, 1},
  };
  ScreenPngEncoder encoder;
  ui::Image picture = striped(kW, kH);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.x >= 0) picture.set_pixel(step.x, step.y, kMark);
    const std::string png = encoder.encode(ui::Image(picture));
    EXPECT_EQ(encoder.bands_compressed(), step.bands);
    EXPECT_EQ(png, encode_screen_png(picture));
    const auto back = ui::Image::decode_png(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, picture);
    EXPECT_EQ(encoder.last(), picture);
  }
  // Back to an earlier picture: compared with the last one, not the first,
  // so the bands changed since are compressed again.
  const std::string png = encoder.encode(striped(kW, kH));
  EXPECT_EQ(encoder.bands_compressed(), 3); // bands 0, 1 and the last
  EXPECT_EQ(ui::Image::decode_png(png), striped(kW, kH));

  // Another size: nothing of the old picture is reused; the memory kept
  // before is handed back for reuse.
  ui::Image released;
  const std::string other = encoder.encode(striped(kW + 1, kH), &released);
  EXPECT_EQ(encoder.bands_compressed(), 5);
  EXPECT_EQ(ui::Image::decode_png(other), striped(kW + 1, kH));
  EXPECT_EQ(released, striped(kW, kH));
  EXPECT_EQ(encoder.encode(ui::Image()), "");
  EXPECT_TRUE(encoder.last().empty());
}

} // namespace
} // namespace platform::device
