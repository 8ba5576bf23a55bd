#pragma once
// Reads one kind of reply of a session. Owned by a codec; used on the
// client's thread only.

#include <cstdint>
#include <vector>

class ic2s_msg_decoder {
public:
  explicit ic2s_msg_decoder(uint16_t command) : m_command(command) {}
  virtual ~ic2s_msg_decoder() = default;
  ic2s_msg_decoder(const ic2s_msg_decoder&) = delete;
  ic2s_msg_decoder& operator=(const ic2s_msg_decoder&) = delete;

  // Takes an unscrambled reply: 0 when it was taken, -1 when it is malformed
  // (a client may add positive codes). Never reads past message.size().
  virtual int decode(const std::vector<uint8_t>& message) = 0;

  uint16_t get_command() const { return m_command; }

private:
  const uint16_t m_command;
};
