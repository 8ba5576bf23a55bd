#pragma once
// A PNG encoder tuned for the device screen's frames: opaque RGB, the "Sub"
// row filter and the fastest deflate level, several times faster than the
// general encoder at a somewhat larger size. Alpha is dropped (the screen is
// drawn over white, so every pixel is opaque). Any thread.
//
// The picture is compressed in bands of kBandRows rows, each band a deflate
// run of its own (the dictionary starts afresh at every band), joined into
// the one zlib stream PNG wants. A band's bytes then depend on its pixels
// alone, so a ScreenPngEncoder keeps the bands of the picture it encoded
// last and compresses again only the bands whose pixels differ: a film
// playing in part of the screen costs the film's rows, not the screen's.

#include "platform/ui/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::device {

// The PNG file's bytes; empty when the image is empty or zlib fails.
std::string encode_screen_png(const ui::Image& image);

// encode_screen_png() for a stream of pictures of one screen. One thread at
// a time.
class ScreenPngEncoder {
public:
  static constexpr int kBandRows = 16;

  // The PNG of `picture`, byte for byte what encode_screen_png() gives; bands
  // whose pixels equal those of the picture encoded last are taken from it.
  // The encoder keeps `picture` to compare the next one with, and hands the
  // one it kept before to `released` (its memory can be drawn into again).
  std::string encode(ui::Image&& picture, ui::Image* released = nullptr);
  // The picture encoded last (empty when none, or the last encoding failed).
  const ui::Image& last() const { return m_last; }
  // Bands compressed by the last encode() (the others were reused).
  int bands_compressed() const { return m_compressed; }

private:
  struct Band {
    std::string deflated;   // raw deflate blocks, ending byte-aligned, not final
    std::uint32_t adler = 1; // of the band's filtered rows
    std::size_t raw_bytes = 0;
  };
  ui::Image m_last;
  std::vector<Band> m_bands;
  int m_compressed = 0;
};

} // namespace platform::device
