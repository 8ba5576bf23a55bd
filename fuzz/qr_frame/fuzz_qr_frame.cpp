// Camera frames to the QR reader, and the text of a read code to the share
// link reader. Byte 0 even: a frame; byte 1 and byte 2 give its width and
// height (8 to 135 pixels), byte 3 the row padding (0 to 3 pixels); the rest
// are grey values, one a pixel, repeated when short, made into BGRA. A text
// read from the frame goes to the share link reader. Byte 0 odd: the rest is
// a code's text, given to the share link reader directly.
// Checks: the reader never looks past the frame (ASan), a frame too small
// for its size is refused, and a link is accepted only with one of the three
// prefixes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/UI/Scan/VmpQRImageDecoder.h"
#include "app/UI/Scan/VmpScanLink.h"

namespace {

const std::array<std::string, 3> kPrefixes = {"http://m.share.example", "http://www.share.example",
                                              "http://pc.share.example"};

void read_link(const std::string& text) {
  const auto target = VmpParseScanLink(text, kPrefixes);
  if (!target) return;
  if (std::none_of(kPrefixes.begin(), kPrefixes.end(), [&](const std::string& p) { return text.rfind(p, 0) == 0; }))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 32768) return 0;
  if ((data[0] & 1) != 0) {
    read_link(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  if (size < 5) return 0;
  platform::camera::Frame frame;
  frame.width = 8 + data[1] % 128;
  frame.height = 8 + data[2] % 128;
  frame.stride = (frame.width + data[3] % 4) * 4;
  const uint8_t* grey = data + 4;
  const size_t count = size - 4;
  frame.bgra.resize(static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height));
  size_t at = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x, ++at) {
      uint8_t* p = frame.bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.stride) + x * 4u;
      p[0] = p[1] = p[2] = grey[at % count];
      p[3] = 0xFF;
    }
  }
  if (const auto text = VmpDecodeQRCode(frame)) read_link(*text);
  // The same frame one row short must be refused, never read.
  frame.bgra.resize(frame.bgra.size() - static_cast<size_t>(frame.stride));
  if (VmpDecodeQRCode(frame)) std::abort();
  return 0;
}
