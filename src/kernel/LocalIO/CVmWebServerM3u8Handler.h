#pragma once
// Answers /livestream/<hash>[.m3u8] (routing code 2) with the live task's
// current playlist, whole, in one piece. While there is no playlist (no such
// task yet, or a task that has none yet) the handler asks again every pass,
// for at most kPlaylistWaitMs of the kernel clock, and then answers 404, so
// that no request stays unanswered for good.

#include <string>

#include "kernel/LocalIO/CVmWebServerHandler.h"

class CVmWebServerM3u8Handler : public CVmWebServerHandler {
public:
  static constexpr int64_t kPlaylistWaitMs = 20000;

  CVmWebServerM3u8Handler(int32_t type, int32_t sock, uint32_t id);

  int prepare() override;
  int produce() override;

private:
  std::string m_playlist;
  const int64_t m_created_ms;
};
