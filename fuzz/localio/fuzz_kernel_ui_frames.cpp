// Feeds arbitrary bytes, in pieces, to a UI connection (frame parser,
// dispatcher, request handlers), lets the pump hand the records to the
// stand-in task side and builds the replies.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIConnection.h"
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh pump (with the stand-in task side) per input keeps runs independent.
  CVmMessagePump::destroy_instance();
  init_queues_with_stand_ins(*CVmMessagePump::instance());
  CVmUIConnection conn;
  conn.set_id(3);
  // The first byte picks the piece size, so frames arrive split anywhere.
  const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  std::string out;
  for (size_t pos = size > 0 ? 1 : 0; pos < size; pos += piece) {
    const size_t n = pos + piece <= size ? piece : size - pos;
    conn.append_input(reinterpret_cast<const char*>(data + pos), n);
    if (conn.process() != 0) break;
    CVmMessagePump::instance()->run();
  }
  for (int i = 0; i < 64 && CVmMessagePump::instance()->queue_size(1) > 0; ++i)
    conn.send_next_result();
  conn.take_output(out);
  return 0;
}
