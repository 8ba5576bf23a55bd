#pragma once
// A task's pair of request encoder and reply decoder; either may be absent
// (a task that only sends, or only waits for a reply). Owned by its task.

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/session/ic2s_msg_decoder.h"
#include "kernel/session/ic2s_msg_encoder.h"

class ic2s_msg_codec {
public:
  ic2s_msg_codec() = default;
  ic2s_msg_codec(std::unique_ptr<ic2s_msg_encoder> encoder, std::unique_ptr<ic2s_msg_decoder> decoder);

  // Replaces the held pair; -1 (old pair kept) when both are absent, else 0.
  int set_codecs(std::unique_ptr<ic2s_msg_encoder> encoder, std::unique_ptr<ic2s_msg_decoder> decoder);
  // -1 without an encoder; else the encoder's answer.
  int encode(std::vector<uint8_t>& out, uint16_t sequence);
  // -1 without a decoder; else the decoder's answer.
  int decode(const std::vector<uint8_t>& message);

  ic2s_msg_encoder* encoder() const { return m_encoder.get(); }
  ic2s_msg_decoder* decoder() const { return m_decoder.get(); }

private:
  std::unique_ptr<ic2s_msg_encoder> m_encoder;
  std::unique_ptr<ic2s_msg_decoder> m_decoder;
};
