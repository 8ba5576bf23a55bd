#pragma once
// Answers /livestream/<hash>[.m3u8] (routing code 2) with the live task's
// current playlist, whole, in one piece. While the task has no playlist yet
// the handler waits, asking again every pass, until its connection closes.

#include <string>

#include "kernel/LocalIO/CVmWebServerHandler.h"

class CVmWebServerM3u8Handler : public CVmWebServerHandler {
public:
  CVmWebServerM3u8Handler(int32_t type, int32_t sock, uint32_t id);

  int prepare() override;
  int produce() override;

private:
  std::string m_playlist;
};
