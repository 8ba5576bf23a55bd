// VmpImagePlayer::readContent on outside bytes. Byte 0 picks the source
// (mod 3): the rest of the input as a file named by a plain path, the same
// file named by a "file://" address, or the rest as the raw answer of a
// loopback HTTP server (headers and body, then the connection closes).
// Checks: content read from a file is the file byte for byte; content read
// from an HTTP answer is never more bytes than the cap or than the answer
// held.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/UI/Player/VmpImagePlayer.h"
#include "support/FuzzLoopback.h"
#include "support/FuzzTempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 256 * 1024) return 0;
  static fuzz::TempDir dir;
  static auto* server = new fuzz::AnswerServer(); // lives as long as the process
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int source = data[0] % 3;
  if (source < 2) {
    const std::string path = dir.write("picture", data + 1, size - 1);
    const auto read = VmpImagePlayer::readContent(source == 0 ? path : "file://" + path);
    if (!read || *read != rest) std::abort();
    return 0;
  }
  server->set_answer(rest);
  const auto read =
      VmpImagePlayer::readContent("http://127.0.0.1:" + std::to_string(server->port()) + "/ad.png");
  if (!read) return 0;
  if (read->size() > VmpImagePlayer::kMaxImageBytes || read->size() > rest.size()) std::abort();
  return 0;
}
