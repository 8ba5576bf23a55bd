#pragma once
// An RGBA picture held in memory: whole pixels at scale 1 (one point is one
// pixel on the stand-in's screen). Pixels are stored premultiplied in the
// renderer's native 32-bit layout so views and images draw into each other
// without conversion; pixel()/set_pixel() speak straight RGBA.
//
// Decoding refuses (nullopt) anything that is not a whole PNG or JPEG and
// any picture above kMaxSide on a side or kMaxPixels in all, so hostile
// bytes from an image cache cannot exhaust memory. Value type; not shared
// between threads while one writes.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

class Image {
public:
  static constexpr int kMaxSide = 16384;
  static constexpr std::int64_t kMaxPixels = 64ll << 20;

  Image() = default;
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;
  // A moved-from picture is empty (its size goes with its pixels), so memory
  // handed on for reuse is never mistaken for a picture of that size.
  Image(Image&& other) noexcept
      : m_width(std::exchange(other.m_width, 0)), m_height(std::exchange(other.m_height, 0)),
        m_pixels(std::move(other.m_pixels)), m_caps(std::exchange(other.m_caps, {})) {}
  Image& operator=(Image&& other) noexcept {
    if (this == &other) return *this;
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_pixels = std::move(other.m_pixels);
    other.m_pixels.clear();
    m_caps = std::exchange(other.m_caps, {});
    return *this;
  }
  // Transparent; sides below 0 count as 0, above kMaxSide are clamped.
  Image(int width, int height);
  static Image filled(int width, int height, const Color& color);

  // By content (PNG or JPEG signature).
  static std::optional<Image> decode(std::string_view bytes);
  static std::optional<Image> decode_png(std::string_view bytes);
  static std::optional<Image> decode_jpeg(std::string_view bytes);
  static std::optional<Image> load(const std::string& path);

  int width() const { return m_width; }
  int height() const { return m_height; }
  Size size() const { return {double(m_width), double(m_height)}; }
  bool empty() const { return m_width == 0 || m_height == 0; }

  // Transparent black outside the picture.
  Rgba8 pixel(int x, int y) const;
  void set_pixel(int x, int y, Rgba8 p);
  bool operator==(const Image&) const = default;

  // Encoded forms; an empty picture encodes as an empty string.
  std::string png_data() const;
  // Quality 1..100; alpha is flattened onto white.
  std::string jpeg_data(int quality = 90) const;
  // Durable write (temporary file + rename); false with `error` set on failure.
  bool save_png(const std::string& path, std::string* error = nullptr) const;

  // The picture drawn into a new one of `size` (rounded to whole pixels)
  // from the origin, filtered bilinearly.
  Image scaled(Size size) const;
  // The part inside `rect` (rounded outwards, clipped to the picture).
  Image cropped(const Rect& rect) const;

  // A copy that, drawn at another size, keeps its caps (pixels from each
  // edge) as they are and stretches only the middle between them.
  Image resizable(const EdgeInsets& caps) const;
  // The older form: a left cap and a top cap; the right and bottom caps are
  // the rest of the picture but one pixel, which is what stretches. A cap of
  // 0 stretches that axis whole.
  Image stretchable(int left_cap, int top_cap) const;
  // All zero for a picture that scales whole.
  const EdgeInsets& cap_insets() const { return m_caps; }

  // Native storage (premultiplied, 4 bytes a pixel, rows without padding)
  // for GraphicsContext.
  std::uint32_t* native_data() { return m_pixels.data(); }
  const std::uint32_t* native_data() const { return m_pixels.data(); }
  int native_stride() const { return m_width * 4; }

private:
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint32_t> m_pixels;
  EdgeInsets m_caps;
};

}  // namespace platform::ui
