#pragma once
// Builds one kind of request of a session. Owned by a codec; used on the
// client's thread only.

#include <cstdint>
#include <vector>

class ic2s_msg_encoder {
public:
  explicit ic2s_msg_encoder(uint16_t command) : m_command(command) {}
  virtual ~ic2s_msg_encoder() = default;
  ic2s_msg_encoder(const ic2s_msg_encoder&) = delete;
  ic2s_msg_encoder& operator=(const ic2s_msg_encoder&) = delete;

  // Replaces `out` with the plain (not yet scrambled) request carrying
  // `sequence`; 0 when the request was built.
  virtual int encode(std::vector<uint8_t>& out, uint16_t sequence) = 0;

  uint16_t get_command() const { return m_command; }

private:
  const uint16_t m_command;
};
