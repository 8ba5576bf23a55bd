// Fetched pictures (posters, ad materials, avatars) as the view layer
// decodes them: by content, then as PNG and as JPEG whatever the signature.
// A decoded picture lies within the side and pixel limits, reads inside its
// bounds, and survives a PNG round trip with its size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/ui/Image.h"

namespace {

using platform::ui::Image;

void check(const std::optional<Image>& image) {
  if (!image) return;
  const int w = image->width();
  const int h = image->height();
  if (w < 0 || h < 0 || w > Image::kMaxSide || h > Image::kMaxSide ||
      static_cast<std::int64_t>(w) * h > Image::kMaxPixels)
    std::abort();
  if (image->empty()) return;
  (void)image->pixel(0, 0);
  (void)image->pixel(w - 1, h - 1);
  (void)image->pixel(w, h); // outside: transparent black
  if (static_cast<std::int64_t>(w) * h > 512 * 512) return; // keep runs fast
  const auto again = Image::decode(image->png_data());
  if (!again || again->width() != w || again->height() != h) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(Image::decode(bytes));
  check(Image::decode_png(bytes));
  check(Image::decode_jpeg(bytes));
  return 0;
}
