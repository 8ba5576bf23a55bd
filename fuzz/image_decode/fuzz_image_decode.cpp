// Fetched pictures (posters, ad materials, avatars) as the view layer
// decodes them: by content, then as PNG and as JPEG whatever the signature.
// A decoded picture lies within the side and pixel limits, reads inside its
// bounds, and survives a PNG round trip with its size.
//
// Pictures whose header names more than a million pixels are skipped: a few
// hundred bytes can name 64 million, which the decoders fill from a
// truncated stream at a second or more an input under the sanitizers. The
// limit check before decoding has its unit tests; past it, a large picture
// runs the same code as a small one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/ui/Image.h"

namespace {

using platform::ui::Image;

constexpr std::uint64_t kLargestPicture = 1 << 20; // pixels

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

// The largest picture the bytes name: a PNG's header, or each JPEG frame
// header found walking the marker segments.
std::uint64_t named_pixels(const unsigned char* p, size_t n) {
  std::uint64_t most = 0;
  if (n >= 24 && std::memcmp(p + 12, "IHDR", 4) == 0) most = std::uint64_t(be32(p + 16)) * be32(p + 20);
  for (size_t at = 2; at + 4 <= n;) {
    if (p[at] != 0xff) {
      ++at;
      continue;
    }
    const unsigned marker = p[at + 1];
    if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9)) {
      at += marker == 0xff ? 1 : 2;
      continue;
    }
    const size_t length = be16(p + at + 2);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && at + 9 <= n) most = std::max(most, std::uint64_t(be16(p + at + 5)) * be16(p + at + 7));
    at += 2 + std::max<size_t>(length, 2);
  }
  return most;
}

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
  if (size > 256 * 1024 || named_pixels(data, size) > kLargestPicture) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(Image::decode(bytes));
  check(Image::decode_png(bytes));
  check(Image::decode_jpeg(bytes));
  return 0;
}
