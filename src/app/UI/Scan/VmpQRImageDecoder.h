#pragma once
// Reads a QR code from a camera frame (32-bit BGRA): the code's text, or
// nothing when the frame holds no readable QR code. Any thread; no state.

#include "platform/camera/CaptureDevice.h"

#include <optional>
#include <string>

std::optional<std::string> VmpDecodeQRCode(const platform::camera::Frame& frame);
