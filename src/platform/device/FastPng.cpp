#include "platform/device/FastPng.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace platform::device {

namespace {

void put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

} // namespace

std::string encode_screen_png(const ui::Image& image) {
  if (image.empty()) return {};
  const int w = image.width();
  const int h = image.height();
  const size_t row_bytes = 1 + static_cast<size_t>(w) * 3;
  std::vector<std::uint8_t> raw(row_bytes * static_cast<size_t>(h));
  const std::uint32_t* px = image.native_data();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = raw.data() + row_bytes * static_cast<size_t>(y);
    row[0] = 1; // Sub: each byte minus the same channel of the pixel to its left
    std::uint8_t pr = 0, pg = 0, pb = 0;
    const std::uint32_t* line = px + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
      // Native ARGB32 words; opaque, so premultiplication changes nothing.
      const std::uint32_t p = line[x];
      const auto r = static_cast<std::uint8_t>(p >> 16);
      const auto g = static_cast<std::uint8_t>(p >> 8);
      const auto b = static_cast<std::uint8_t>(p);
      std::uint8_t* o = row + 1 + static_cast<size_t>(x) * 3;
      o[0] = static_cast<std::uint8_t>(r - pr);
      o[1] = static_cast<std::uint8_t>(g - pg);
      o[2] = static_cast<std::uint8_t>(b - pb);
      pr = r;
      pg = g;
      pb = b;
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, static_cast<std::uint32_t>(w));
  put32(header, static_cast<std::uint32_t>(h));
  header += std::string("\x08\x02\x00\x00\x00",
                        5); // 8 bits, RGB, deflate, adaptive filters, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

} // namespace platform::device
