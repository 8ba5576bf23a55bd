/*
 * Checks pictures at the level of single pixels: storage, PNG and JPEG coding, scaling, cropping,
 * moving, files, and drawing through a graphics context. Most cases start from a four-coloured
 * square whose corners differ, so a flipped, shifted or swapped result shows up in a few sampled
 * pixels. PNG must come back exactly, while JPEG is compared with a tolerance.
 */
#include "platform/ui/Image.h"

#include "platform/ui/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::ui {
namespace {

// A 2x1 PNG written by another encoder: an opaque red pixel and a blue one
// at alpha 128.
const std::string_view kForeignPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42\x0d\x00\x0f\x7a\x03"
    "\x7e\x77\xe9\x7f\x97\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    71);

// Four 2x2 quadrants: red, green / blue, white.
Image quadrants(int side) {
  Image img(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // For side 4, columns 0 and 1 are left and 2 and 3 are right; rows split the same way. An
      // even side gives equal quadrants.
      const bool right = x >= side / 2, bottom = y >= side / 2;
      Rgba8 c = !bottom ? (right ? Rgba8{0, 255, 0, 255} : Rgba8{255, 0, 0, 255})
                        : (right ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 255, 255});
      img.set_pixel(x, y, c);
    }
  }
  return img;
}

// A fresh folder that lives as long as the object and is removed with its contents, so files saved
// by a case don't outlast it.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vmui-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs a writable buffer, and returns that same
    // buffer; the path is copied before `tmpl` goes away.
    m_path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  std::string file(const char* name) const { return (std::filesystem::path(m_path) / name).string(); }

private:
  std::string m_path;
};

TEST(Image, PixelsRoundTripThroughPremultipliedStorage) {
  Image img(3, 2);
  EXPECT_EQ(img.pixel(0, 0), Rgba8{});
  img.set_pixel(1, 1, {200, 100, 50, 255});
  // At alpha 128 a red of 255 is stored as 128 and must be scaled back to 255 on reading.
  img.set_pixel(2, 0, {255, 0, 0, 128});
  EXPECT_EQ(img.pixel(1, 1), (Rgba8{200, 100, 50, 255}));
  EXPECT_EQ(img.pixel(2, 0), (Rgba8{255, 0, 0, 128}));
  EXPECT_EQ(img.pixel(5, 5), Rgba8{});  // outside: transparent, no crash
  img.set_pixel(-1, 0, {1, 2, 3, 4});   // ignored
  // A negative side gives an empty picture.
  EXPECT_EQ(Image(-3, 5).width(), 0);
}

TEST(Image, DecodesForeignPngAndRoundTripsOwnPng) {
  const auto foreign = Image::decode(kForeignPng);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->size(), (Size{2, 1}));
  EXPECT_EQ(foreign->pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  // Colour comes back unpremultiplied: blue is 255, not 128.
  EXPECT_EQ(foreign->pixel(1, 0), (Rgba8{0, 0, 255, 128}));

  const Image q = quadrants(4);
  const auto back = Image::decode(q.png_data());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, q);
}

TEST(Image, RefusesMalformedAndOversizedInput) {
  std::string huge(kForeignPng);
  // Byte 16 is the top byte of the big-endian width, after 8 bytes of signature, 4 of chunk length
  // and 4 of chunk type.
  huge[16] = '\x7f';  // width 0x7f000002 in IHDR: refused before decoding
  // 40 bytes end inside the header of the IDAT chunk, before any pixel data.
  const std::string truncated(kForeignPng.substr(0, 40));
  std::string bad_crc(kForeignPng);
  // Byte 45 lies in the IDAT data, which starts at 41, so one flipped bit no longer agrees with
  // the chunk's stored checksum.
  bad_crc[45] ^= 1;
  for (const std::string& bytes : {std::string(), std::string("GIF89a"), truncated, huge, bad_crc,
                                   std::string("\xff\xd8\xff\xe0 not really", 15)}) {
    EXPECT_FALSE(Image::decode(bytes)) << bytes.size();
  }
}

TEST(Image, JpegRoundTripKeepsColoursClose) {
  const Image q = quadrants(16);
  const std::string jpeg = q.jpeg_data(95);
  ASSERT_GT(jpeg.size(), 100u);
  const auto back = Image::decode(jpeg);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), q.size());
  // One point in each quadrant, well away from the borders at 8, where lossy coding mixes
  // neighbouring colours.
  for (auto [x, y] : {std::pair{2, 2}, {13, 2}, {2, 13}, {13, 13}}) {
    const Rgba8 a = q.pixel(x, y), b = back->pixel(x, y);
    EXPECT_NEAR(a.r, b.r, 12);
    EXPECT_NEAR(a.g, b.g, 12);
    EXPECT_NEAR(a.b, b.b, 12);
    // JPEG carries no alpha, so decoded pixels must be opaque.
    EXPECT_EQ(b.a, 255);
  }
}

TEST(Image, ScaleAndCropWorkOnPixels) {
  const Image q = quadrants(2);
  const Image big = q.scaled(Size{8, 8});
  ASSERT_EQ(big.size(), (Size{8, 8}));
  EXPECT_EQ(big.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(big.pixel(7, 0), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(big.pixel(0, 7), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(big.pixel(7, 7), (Rgba8{255, 255, 255, 255}));

  const Image q8 = quadrants(8);
  const Image small = q8.scaled(Size{4, 4});
  EXPECT_EQ(small.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(small.pixel(3, 3), (Rgba8{255, 255, 255, 255}));

  // The left edge 3.5 goes down to 3 and the right edge is cut to 8, giving 5 columns; rows 3 to 8
  // give 5 as well. Pixel (0, 0) is then source pixel (3, 3), the last red one, and (1, 1) is (4,
  // 4), the first white one.
  const Image part = q8.cropped(Rect{3.5, 3, 10, 10});  // rounded out, clipped to the picture
  ASSERT_EQ(part.size(), (Size{5, 5}));
  EXPECT_EQ(part.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(part.pixel(1, 1), (Rgba8{255, 255, 255, 255}));
  EXPECT_TRUE(q8.cropped(Rect{20, 20, 5, 5}).empty());
  EXPECT_TRUE(q8.scaled(Size{0, 3}).empty());
}

TEST(Image, MovedFromPictureIsEmpty) {
  // Its size leaves with its pixels: memory handed on for reuse must not
  // pass for a picture of the old size with no pixels behind it.
  Image a = quadrants(4);
  Image b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.size(), (Size{0, 0}));
  EXPECT_EQ(b, quadrants(4));
  Image c = quadrants(2);
  // Move assignment must empty its source just as move construction does, and replace the 2x2
  // picture that `c` held.
  c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c, quadrants(4));
}

TEST(Image, SavesDurablyAndLoadsBack) {
  TempDir dir;
  const Image q = quadrants(6);
  std::string error;
  ASSERT_TRUE(q.save_png(dir.file("q.png"), &error)) << error;
  const auto back = Image::load(dir.file("q.png"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, q);
  // An empty picture is refused, and no file is left behind.
  EXPECT_FALSE(Image().save_png(dir.file("empty.png"), &error));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
  // Saving doesn't create missing parent folders; it fails.
  EXPECT_FALSE(q.save_png(dir.file("missing/q.png"), &error));
  EXPECT_FALSE(Image::load(dir.file("none.png")));
}

TEST(GraphicsContext, FillsStrokesAndClips) {
  Image img = Image::filled(20, 20, Color::white());
  {
    GraphicsContext ctx(img);
    ctx.fill_rect(Rect{0, 0, 10, 10}, Color::red());
    ctx.save();
    ctx.clip_to(Rect{10, 10, 5, 5});
    // Asks for the whole picture, but only columns and rows 10 to 14 lie inside the clip.
    ctx.fill_rect(Rect{0, 0, 20, 20}, Color::blue());
    ctx.restore();
    // A width of 1 centred on 17.5 covers 17 to 18, exactly row 17, so row 16 must stay white. The
    // line lies outside the earlier clip, so it also shows that restore() lifted it.
    ctx.stroke_line(Point{0, 17.5}, Point{20, 17.5}, Color::black(), 1);
  }
  EXPECT_EQ(img.pixel(5, 5), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(img.pixel(12, 12), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(img.pixel(16, 12), (Rgba8{255, 255, 255, 255}));  // outside the clip
  EXPECT_EQ(img.pixel(10, 17), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(img.pixel(10, 16), (Rgba8{255, 255, 255, 255}));
}

}  // namespace
}  // namespace platform::ui
