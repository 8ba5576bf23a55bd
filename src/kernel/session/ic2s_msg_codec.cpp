/*
 * Forwards a task's encode and decode calls to the coders it owns, and answers -1 itself when the
 * one needed is absent.
 */
#include "kernel/session/ic2s_msg_codec.h"

ic2s_msg_codec::ic2s_msg_codec(std::unique_ptr<ic2s_msg_encoder> encoder,
                               std::unique_ptr<ic2s_msg_decoder> decoder)
    : m_encoder(std::move(encoder)), m_decoder(std::move(decoder)) {}

int ic2s_msg_codec::set_codecs(std::unique_ptr<ic2s_msg_encoder> encoder,
                               std::unique_ptr<ic2s_msg_decoder> decoder) {
  if (!encoder && !decoder) return -1;
  // Assigning destroys the previous coders, so pointers obtained earlier from encoder() or
  // decoder() must not be used afterwards.
  m_encoder = std::move(encoder);
  m_decoder = std::move(decoder);
  return 0;
}

int ic2s_msg_codec::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  if (!m_encoder) return -1;
  return m_encoder->encode(out, sequence);
}

int ic2s_msg_codec::decode(const std::vector<uint8_t>& message) {
  if (!m_decoder) return -1;
  return m_decoder->decode(message);
}
