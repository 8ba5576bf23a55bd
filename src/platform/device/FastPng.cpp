/*
 * Turns a picture of opaque pixels into the bytes of a PNG file, redoing only the bands that
 * differ from the previous picture. A changed band goes through filter_rows() and deflate_band(),
 * and encode() stores its bytes, checksum and raw length in m_bands. The stored bands are then
 * joined behind a zlib header, closed with an empty final block and the combined checksum, and
 * wrapped in PNG chunks. m_bands describes m_last, so the two have to change together.
 */
#include "platform/device/FastPng.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::device {

namespace {

// Most significant byte first, the order PNG and the zlib trailer use: 13 becomes 00 00 00 0D.
void put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length, because the CRC covers the type and the data but not the length.
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// Rows y0..y1 of `image`, each a filter byte ("Sub": each byte minus the same
// channel of the pixel to its left) and its RGB bytes.
void filter_rows(const ui::Image& image, int y0, int y1, std::vector<std::uint8_t>& raw) {
  const int w = image.width();
  const size_t row_bytes = 1 + static_cast<size_t>(w) * 3;
  raw.resize(row_bytes * static_cast<size_t>(y1 - y0));
  const std::uint32_t* px = image.native_data();
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = raw.data() + row_bytes * static_cast<size_t>(y - y0);
    row[0] = 1;
    // Back to zero for each row, so a row's first pixel is stored unchanged.
    std::uint8_t pr = 0, pg = 0, pb = 0;
    const std::uint32_t* line = px + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
      // Native ARGB32 words; opaque, so premultiplication changes nothing.
      const std::uint32_t p = line[x];
      const auto r = static_cast<std::uint8_t>(p >> 16);
      const auto g = static_cast<std::uint8_t>(p >> 8);
      const auto b = static_cast<std::uint8_t>(p);
      std::uint8_t* o = row + 1 + static_cast<size_t>(x) * 3;
      // The difference wraps modulo 256: 3 after 250 is stored as 9, and a decoder gets 250 + 9 =
      // 259, which is 3 again.
      o[0] = static_cast<std::uint8_t>(r - pr);
      o[1] = static_cast<std::uint8_t>(g - pg);
      o[2] = static_cast<std::uint8_t>(b - pb);
      pr = r;
      pg = g;
      pb = b;
    }
  }
}

struct DeflateEnd {
  void operator()(z_stream* z) const {
    deflateEnd(z);
    delete z;
  }
};
using Deflater = std::unique_ptr<z_stream, DeflateEnd>;

Deflater make_deflater() {
  auto* z = new z_stream{};
  // Raw deflate: the zlib header and checksum are written around the bands.
  if (deflateInit2(z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete z;
    return nullptr;
  }
  return Deflater(z);
}

// The band's bytes as deflate blocks that end on a byte boundary without a
// final block, so bands can be laid one after another.
bool deflate_band(z_stream* z, std::vector<std::uint8_t>& raw, std::string& out) {
  // Forgets the previous band's window; otherwise these blocks could refer back to bytes that
  // later change without this band being compressed again.
  if (deflateReset(z) != Z_OK) return false;
  out.resize(deflateBound(z, static_cast<uLong>(raw.size())) + 16);
  z->next_in = raw.data();
  z->avail_in = static_cast<uInt>(raw.size());
  z->next_out = reinterpret_cast<Bytef*>(out.data());
  z->avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(z, Z_SYNC_FLUSH);
  // A full output buffer may mean the flush is unfinished, so it counts as a failure.
  if ((rc != Z_OK && rc != Z_BUF_ERROR) || z->avail_in != 0 || z->avail_out == 0) return false;
  out.resize(out.size() - z->avail_out);
  return true;
}

// Both pictures must have the same width and contain these rows; encode() compares the sizes
// first.
bool same_rows(const ui::Image& a, const ui::Image& b, int y0, int y1) {
  const size_t offset = static_cast<size_t>(y0) * static_cast<size_t>(a.width());
  const size_t count = static_cast<size_t>(y1 - y0) * static_cast<size_t>(a.width());
  return std::memcmp(a.native_data() + offset, b.native_data() + offset, count * 4) == 0;
}

} // namespace

std::string ScreenPngEncoder::encode(ui::Image&& picture, ui::Image* released) {
  m_compressed = 0;
  ui::Image image = std::move(picture);
  const auto keep = [&](ui::Image kept) {
    if (released) *released = std::move(m_last);
    m_last = std::move(kept);
  };
  if (image.empty()) {
    keep(ui::Image());
    return {};
  }
  const int w = image.width();
  const int h = image.height();
  const bool comparable = m_last.width() == w && m_last.height() == h;
  // Rounded up to count a short last band: 69 rows give (69 + 15) / 16 = 5 bands, the last with 5
  // rows.
  const size_t bands = static_cast<size_t>((h + kBandRows - 1) / kBandRows);
  if (!comparable) m_bands.assign(bands, Band{});
  Deflater z;
  std::vector<std::uint8_t> raw;
  for (size_t i = 0; i < bands; ++i) {
    const int y0 = static_cast<int>(i) * kBandRows;
    const int y1 = std::min(h, y0 + kBandRows);
    Band& band = m_bands[i];
    if (comparable && same_rows(image, m_last, y0, y1)) continue;
    if (!z) z = make_deflater();
    filter_rows(image, y0, y1, raw);
    if (!z || !deflate_band(z.get(), raw, band.deflated)) {
      // Some bands may already belong to the new picture and others still to the old one, so all
      // are dropped.
      m_bands.clear();
      keep(ui::Image()); // nothing to compare the next picture with
      return {};
    }
    // Taken over the filtered bytes before compression, which is what the zlib trailer checks.
    band.adler = static_cast<std::uint32_t>(
        adler32(1, raw.data(), static_cast<uInt>(raw.size())));
    band.raw_bytes = raw.size();
    ++m_compressed;
  }

  std::string packed("\x78\x01", 2); // deflate, 32 KiB window, fastest
  // The Adler-32 of no data, so combining starts neutral; each step needs the raw length of the
  // band being added.
  uLong adler = 1;
  for (const Band& band : m_bands) {
    packed += band.deflated;
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_bytes));
  }
  packed.append("\x01\x00\x00\xff\xff", 5); // the final block: stored, empty
  put32(packed, static_cast<std::uint32_t>(adler));
  // Only now may m_last be replaced: the loop above compares against the old picture.
  keep(std::move(image));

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

std::string encode_screen_png(const ui::Image& image) {
  return ScreenPngEncoder().encode(ui::Image(image));
}

} // namespace platform::device
