#pragma once
// Reads a detection server's answer body as the shared UDP port hands it on
// (public address 4 bytes, public port 2 bytes, the header's command 2 bytes
// big-endian, padding) and gives the public address to the response
// analyzer under the server address of the request it answers.

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "kernel/session/ic2s_msg_decoder.h"

class ic2s_task;

namespace NatDetector {

class CVmNatResponseAnalyzer;

// Answer commands: 1153 to a kind-1 request, 1154 to a kind-2 request.
constexpr uint16_t kRequestKind1 = 1025;
constexpr uint16_t kRequestKind2 = 1026;
constexpr uint16_t kAnswerKind1 = 1153;
constexpr uint16_t kAnswerKind2 = 1154;
// Bytes of an answer body the detector needs (address, port, command).
constexpr int kAnswerBodyMin = 8;

class CVmNatDetectorDecoder : public ic2s_msg_decoder {
public:
  // `task`: the request whose server address keys the answer; the task owns
  // this decoder, the analyzer outlives both.
  CVmNatDetectorDecoder(uint16_t command, const ic2s_task& task, CVmNatResponseAnalyzer& analyzer)
      : ic2s_msg_decoder(command), m_task(task), m_analyzer(analyzer) {}
  // 0 when the answer was handed to the analyzer; -1 for a body shorter than
  // address and port.
  int decode(const std::vector<uint8_t>& message) override;

private:
  const ic2s_task& m_task;
  CVmNatResponseAnalyzer& m_analyzer;
};

} // namespace NatDetector

// The command of an answer body (bytes 6-7, big-endian) into `command`; true
// when it is 1153 or 1154 and the body holds at least 8 bytes. `command` is
// 0 for a body shorter than 8 bytes.
bool nat_detector_command_of(const uint8_t* body, uint16_t& command, int length);
