/*
 * Converts pictures between PNG or JPEG bytes and a packed array of premultiplied 32-bit pixels,
 * and derives scaled, cropped and cap-stretched copies. PNG goes through cairo, whose ARGB32
 * layout matches the array, so pixels are copied or lent without conversion; JPEG goes through
 * libjpeg a row at a time. Both decoders check the size declared in the header before the pixel
 * memory is allocated. Scaling is left to GraphicsContext, while cropping copies rows directly.
 */
#include "platform/ui/Image.h"

#include "platform/AtomicFile.h"
#include "platform/ui/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace platform::ui {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Packs alpha in the top byte, then red, green and blue, each colour scaled by alpha and rounded
// to nearest. A channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
std::uint32_t premultiply(Rgba8 p) {
  const auto mul = [&](std::uint8_t c) { return static_cast<std::uint32_t>((c * p.a + 127) / 255); };
  return (std::uint32_t(p.a) << 24) | (mul(p.r) << 16) | (mul(p.g) << 8) | mul(p.b);
}

// The inverse of premultiply, but not exact: the stored 100 at alpha 128 comes back as (25500 +
// 64) / 128 = 199, not 200. Alpha 0 has lost its colour and returns early, which also avoids
// dividing by zero. The cap at 255 covers stored channels larger than their alpha.
Rgba8 unpremultiply(std::uint32_t v) {
  const std::uint8_t a = v >> 24;
  if (a == 0) return {};
  const auto un = [&](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

// PNG stores its integers big-endian, whatever the host's byte order.
std::uint32_t read_be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Takes 64-bit values so that unsigned 32-bit header fields arrive unchanged; the side tests come
// first and keep the product small. 16384 by 4096 is exactly kMaxPixels and passes, while 16384 by
// 4097 does not.
bool dimensions_allowed(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide && w * h <= Image::kMaxPixels;
}

struct PngReader {
  std::string_view bytes;
  size_t pos = 0;
};

// cairo expects the full length or an error, so a truncated file fails here instead of reading
// past the view.
cairo_status_t png_read(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t png_write(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// libjpeg reports fatal errors through error_exit, which must not return;
// it jumps back to the decoder's or encoder's single setjmp (an exception
// could not cross libjpeg's C frames). The static check's rule against
// setjmp is lifted at these three places only.
struct JpegError {
  // Has to stay the first member: libjpeg keeps a pointer to it, and jpeg_fail casts that pointer
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// NOLINTNEXTLINE(cert-err52-cpp)
[[noreturn]] void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Replaces libjpeg's default, which prints messages to stderr.
void jpeg_silent(j_common_ptr) {}

// Plain-data steps only between setjmp and the jumps (no destructors are
// skipped): the buffers belong to the callers.
bool jpeg_decode_into(const unsigned char* data, size_t size, Image* out, std::vector<unsigned char>* row) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_silent;
  jpeg_create_decompress(&info);
  // Returns 0 when first called; a later jpeg_fail comes back here with 1, and the destroy call
  // releases libjpeg's own memory.
  if (setjmp(err.jump)) { // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // Tested before jpeg_start_decompress and before the picture is allocated. The CMYK forms are
  // refused because libjpeg has no conversion from them to RGB.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !dimensions_allowed(info.image_width, info.image_height) ||
      (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Grey and YCbCr files are converted as well, so each pixel of the row buffer takes three bytes.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *out = Image(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  row->resize(size_t(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, which advances output_scanline.
    const size_t y = info.output_scanline;
    unsigned char* rows[1] = {row->data()};
    jpeg_read_scanlines(&info, rows, 1);
    // Opaque pixels: premultiplied they are the colour itself.
    std::uint32_t* dst = out->native_data() + y * size_t(out->width());
    const unsigned char* p = row->data();
    for (int x = 0; x < out->width(); ++x, p += 3)
      dst[x] = 0xff000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool jpeg_encode_into(const Image& image, int quality, unsigned char** buffer, unsigned long* size,
                      std::vector<unsigned char>* row) {
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_silent;
  jpeg_create_compress(&info);
  if (setjmp(err.jump)) { // NOLINT(cert-err52-cpp)
    jpeg_destroy_compress(&info);
    return false;
  }
  // With a null buffer libjpeg allocates the output by malloc, so the caller has to release it
  // with free.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets the quality tables, so jpeg_set_quality has
  // to follow it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  row->resize(size_t(image.width()) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < image.width(); ++x) {
      // pixel() gives the colour unpremultiplied, as the blend below expects. A channel of 200 at
      // alpha 128 becomes (25600 + 32385 + 127) / 255 = 227, and a fully transparent pixel becomes
      // 255.
      const Rgba8 p = image.pixel(x, y);
      // Onto white: c*a + 255*(1-a).
      const auto flat = [&](std::uint8_t c) { return static_cast<unsigned char>((c * p.a + 255 * (255 - p.a) + 127) / 255); };
      (*row)[x * 3] = flat(p.r);
      (*row)[x * 3 + 1] = flat(p.g);
      (*row)[x * 3 + 2] = flat(p.b);
    }
    unsigned char* rows[1] = {row->data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Image::Image(int width, int height)
    : m_width(std::clamp(width, 0, kMaxSide)), m_height(std::clamp(height, 0, kMaxSide)) {
  // Over the pixel limit the width is kept and the height cut: 16384 by 16384 becomes 16384 by
  // 4096. The decoders test sizes beforehand, so a decoded picture is not shortened this way.
  if (std::int64_t(m_width) * m_height > kMaxPixels) m_height = static_cast<int>(kMaxPixels / std::max(1, m_width));
  m_pixels.assign(size_t(m_width) * size_t(m_height), 0);
}

Image Image::filled(int width, int height, const Color& color) {
  Image image(width, height);
  std::fill(image.m_pixels.begin(), image.m_pixels.end(), premultiply(Rgba8::from(color)));
  return image;
}

Rgba8 Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
  return unpremultiply(m_pixels[size_t(y) * m_width + x]);
}

// Writes outside the picture are ignored. Because storage is premultiplied, a translucent colour
// may read back slightly changed, and one with alpha 0 reads back as transparent black.
void Image::set_pixel(int x, int y, Rgba8 p) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  m_pixels[size_t(y) * m_width + x] = premultiply(p);
}

std::optional<Image> Image::decode(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return decode_png(bytes);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xff\xd8\xff", 3)) return decode_jpeg(bytes);
  return std::nullopt;
}

std::optional<Image> Image::decode_png(std::string_view bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) ||
      bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // After the 8-byte signature and the chunk's 4-byte length and 4-byte type, the width is at
  // offset 16 and the height at 20, which is why 24 bytes are required.
  if (!dimensions_allowed(read_be32(p + 16), read_be32(p + 20))) return std::nullopt;
  PngReader reader{bytes, 0};
  SurfacePtr surface(cairo_image_surface_create_from_png_stream(png_read, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // cairo asks for a flush before its pixels are read directly.
  cairo_surface_flush(surface.get());
  const int w = cairo_image_surface_get_width(surface.get());
  const int h = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const cairo_format_t format = cairo_image_surface_get_format(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  if (!data || !dimensions_allowed(w, h)) return std::nullopt;
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    // cairo's stride is in bytes and may include padding, while the picture's rows are packed,
    // hence the separate index for each side.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t v = row[x];
      // The top byte of RGB24 is unused by cairo and must be set to make the pixel opaque.
      if (format == CAIRO_FORMAT_RGB24) {
        v |= 0xff000000u;
      } else if (format == CAIRO_FORMAT_A8 || format == CAIRO_FORMAT_A1) {
        return std::nullopt;  // cairo gives ARGB32 or RGB24 for PNGs
      }
      image.m_pixels[size_t(y) * w + x] = v;
    }
  }
  return image;
}

std::optional<Image> Image::decode_jpeg(std::string_view bytes) {
  if (bytes.size() < 3 || bytes.substr(0, 3) != std::string_view("\xff\xd8\xff", 3)) return std::nullopt;
  Image image;
  std::vector<unsigned char> row;
  // A failure midway can leave some rows decoded; that partial picture is dropped here.
  if (!jpeg_decode_into(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image, &row)) {
    return std::nullopt;
  }
  return image;
}

std::optional<Image> Image::load(const std::string& path) {
  const auto bytes = foundation::AtomicFile::read(path, nullptr, 64ull << 20);
  // An unreadable file and undecodable contents look the same to the caller.
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

std::string Image::png_data() const {
  if (empty()) return {};
  std::string out;
  // The surface borrows the picture's pixels instead of copying them. The const_cast is there for
  // cairo's signature; writing a PNG only reads them.
  SurfacePtr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(m_pixels.data())), CAIRO_FORMAT_ARGB32, m_width,
      m_height, native_stride()));
  if (cairo_surface_write_to_png_stream(surface.get(), png_write, &out) != CAIRO_STATUS_SUCCESS) return {};
  return out;
}

std::string Image::jpeg_data(int quality) const {
  if (empty()) return {};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row;
  const bool ok = jpeg_encode_into(*this, quality, &buffer, &size, &row);
  std::string out;
  if (ok && buffer) out.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

bool Image::save_png(const std::string& path, std::string* error) const {
  // Encoding finishes in memory first, so when it yields nothing the file at the path is not
  // touched.
  const std::string bytes = png_data();
  if (bytes.empty()) {
    if (error) *error = "empty image";
    return false;
  }
  return foundation::AtomicFile::write(path, bytes, error);
}

// The pixel size is rounded but the drawing rectangle is not: a width of 2.5 gives 3 columns, with
// the picture covering only half of the last. Negative sizes count as 0. The source's caps affect
// the drawing, but the result has none of its own.
Image Image::scaled(Size size) const {
  Image out(static_cast<int>(std::lround(std::max(0.0, size.width))),
            static_cast<int>(std::lround(std::max(0.0, size.height))));
  if (out.empty() || empty()) return out;
  GraphicsContext ctx(out);
  ctx.draw_image(*this, Rect{0, 0, size.width, size.height});
  return out;
}

Image Image::cropped(const Rect& rect) const {
  // Clipping to the picture keeps the row copies below inside the source. The result starts
  // without caps.
  const Rect r = rect.integral().intersection(Rect{0, 0, double(m_width), double(m_height)});
  Image out(static_cast<int>(r.size.width), static_cast<int>(r.size.height));
  const int x0 = static_cast<int>(r.origin.x), y0 = static_cast<int>(r.origin.y);
  for (int y = 0; y < out.m_height; ++y) {
    std::copy_n(m_pixels.begin() + (size_t(y0 + y) * m_width + x0), out.m_width,
                out.m_pixels.begin() + size_t(y) * out.m_width);
  }
  return out;
}

// Left and top are settled first and their opposites get what remains, so two caps cannot overlap:
// on a width of 10, caps of 7 and 6 become 7 and 3.
Image Image::resizable(const EdgeInsets& caps) const {
  Image out = *this;
  const auto clamp = [](double v, double most) { return std::clamp(v, 0.0, std::max(0.0, most)); };
  out.m_caps.left = clamp(caps.left, m_width);
  out.m_caps.right = clamp(caps.right, m_width - out.m_caps.left);
  out.m_caps.top = clamp(caps.top, m_height);
  out.m_caps.bottom = clamp(caps.bottom, m_height - out.m_caps.top);
  return out;
}

// A width of 21 with a left cap of 10 gives a right cap of 10 and one column to stretch. A cap
// that is negative or at least as large as the side is treated like 0.
Image Image::stretchable(int left_cap, int top_cap) const {
  EdgeInsets caps;
  if (left_cap > 0 && left_cap < m_width) {
    caps.left = left_cap;
    caps.right = m_width - left_cap - 1;
  }
  if (top_cap > 0 && top_cap < m_height) {
    caps.top = top_cap;
    caps.bottom = m_height - top_cap - 1;
  }
  return resizable(caps);
}

}  // namespace platform::ui
