// Hands a camera frame's pixels to ZXing in place, limited to QR codes, and returns the text of a
// valid result.
#define ZX_USE_UTF8 1
#include "app/UI/Scan/VmpQRImageDecoder.h"

#include <ZXing/ReadBarcode.h>

std::optional<std::string> VmpDecodeQRCode(const platform::camera::Frame& frame) {
  // ZXing steps through the rows by stride, so a buffer shorter than stride times height would be
  // read past its end.
  if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 ||
      frame.bgra.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
    return std::nullopt;
  const ZXing::ImageView image(frame.bgra.data(), frame.width, frame.height, ZXing::ImageFormat::BGRX, frame.stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const auto result = ZXing::ReadBarcode(image, hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}
