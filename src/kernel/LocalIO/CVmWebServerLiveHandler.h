#pragma once
// Answers a live chunk request (/live/<hash>[.ts]?seq=N, routing code 3):
// status 200 with the chunk's size (no ranges), then the chunk in blocks of at
// most 64 KiB read all or nothing from the live task. A chunk the task does
// not know is answered 404 at once; a block not stored yet is retried (every
// pass once a block has gone out, else once 200 ms have passed), for at most
// kChunkWaitMs since the last block went out (or since the request came):
// then the answer ends and the connection closes after what was sent.

#include <cstdint>
#include <vector>

#include "kernel/LocalIO/CVmWebServerHandler.h"

class CVmWebServerLiveHandler : public CVmWebServerHandler {
public:
  static constexpr uint32_t kBlockBytes = 65536;
  static constexpr int32_t kRetryMs = 200;
  // As long as the live task's steady playlist waits for a late chunk before
  // it gives the chunk up and lists the next ones.
  static constexpr int64_t kChunkWaitMs = 6000;

  CVmWebServerLiveHandler(int32_t type, int32_t sock, uint32_t id);

  int prepare() override;
  int produce() override;

private:
  uint32_t sequence() const;
  int read_data(uint32_t handler_id, uint32_t seq, uint64_t offset, uint32_t length);
  int set_data_info(uint64_t offset, uint32_t length);

  std::vector<uint8_t> m_data_buffer;
  uint32_t m_last_read_ms;
  int64_t m_last_data_ms;
  bool m_got_data = false;
  uint64_t m_file_offset = 0;
};
