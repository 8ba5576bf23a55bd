/*
 * Copies the public address out of an answer body into the response analyzer, and tells answers
 * from other bodies by their command.
 */
#include "kernel/natdetector/CVmNatDetectorDecoder.h"

#include <cstring>

#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/session/ic2s_task.h"

namespace NatDetector {

int CVmNatDetectorDecoder::decode(const std::vector<uint8_t>& message) {
  if (message.size() < 6) return -1;
  uint32_t address = 0;
  uint16_t port = 0;
  // Copied byte by byte, so both values stay in network order and the body needs no alignment.
  std::memcpy(&address, message.data(), 4);
  std::memcpy(&port, message.data() + 4, 2);
  SNatResp answer;
  answer.address = address;
  answer.port = port;
  answer.answered = true;
  m_analyzer.store_response(m_task.get_address(), answer);
  return 0;
}

} // namespace NatDetector

bool nat_detector_command_of(const uint8_t* body, uint16_t& command, int length) {
  command = 0;
  if (body == nullptr || length < NatDetector::kAnswerBodyMin) return false;
  command = static_cast<uint16_t>((body[6] << 8) | body[7]);
  return command == NatDetector::kAnswerKind1 || command == NatDetector::kAnswerKind2;
}
