// Feeds one answer body (public address, port, command, padding) through the
// detector's receive path: the command check, filing under the asking
// request's key, the request's decoder on an exact-size copy, and the
// analysis of the cycle. The first byte picks the sender port (first or
// second server port) and whether a second-kind answer arrived.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/natdetector/CVmNatDetectorDecoder.h"
#include "kernel/natdetector/CVmNatDetectorTaskManager.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/natdetector/CVmNatTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static NatDetector::CVmNatResponseAnalyzer analyzer;
  static CVmNatDetectorTaskManager manager(analyzer);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(0xC6336401); // 198.51.100.1
  server.sin_port = htons((data[0] & 1) != 0 ? 8080 : 8000);
  const std::vector<uint8_t> body(data + 1, data + size);
  const int length = static_cast<int>(body.size());

  analyzer.reset();
  analyzer.add_server(server);
  manager.clear();
  manager.handle_message(body.data(), length, server);
  uint16_t command = 0;
  const bool accepted = nat_detector_command_of(body.data(), command, length);
  const int key = CVmNatDetectorTaskManager::target_key(server, 1);
  if ((manager.inbox().count(key) != 0) != (accepted && command == NatDetector::kAnswerKind1)) {
    std::abort();
  }

  auto task = NatDetector::CVmNatTaskFactory::instance().create_task(
      manager, NatDetector::CVmNatTask::kTypeRequest, key, server, NatDetector::kRequestKind1,
      NatDetector::kAnswerKind1);
  const int decoded = task->codec()->decode(body);
  if ((decoded == 0) != (body.size() >= 6)) std::abort();
  if ((data[0] & 2) != 0) analyzer.set_no_kind2_answer(false);
  if (analyzer.analyze() == 0 && !analyzer.is_done()) std::abort();
  return 0;
}
