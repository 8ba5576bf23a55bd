/*
 * Collects a response body in one string and hands it out as text only if the whole of it passes
 * the UTF-8 check.
 */
#include "app/Utility/VmpDataReceiver.h"

bool VmpDataReceiver::prepareReadBody(VmpHttpRequest&) {
  // An empty body thus ends as an empty string, not as nullopt; bytes already held are kept.
  if (!m_data) m_data.emplace();
  return true;
}

int64_t VmpDataReceiver::appendData(std::string_view data) {
  if (!m_data) m_data.emplace();
  m_data->append(data);
  return static_cast<int64_t>(data.size());
}

std::optional<std::string> VmpDataReceiver::responseString() const {
  if (!m_data || !vmpIsValidUtf8(*m_data)) return std::nullopt;
  return *m_data;
}

bool vmpIsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest value for each length: C0 80 decodes to 0 in two bytes, below 0x80, so it is
    // refused as overlong.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}
