#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"

#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"
#include "kernel/LocalIO/IVmWebServerServices.h"

CVmWebServerM3u8Handler::CVmWebServerM3u8Handler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestHashParser>()) {}

int CVmWebServerM3u8Handler::prepare() {
  m_playlist = web_server_services().task_get_m3u8(peer_from_hex(task_hash()));
  if (!m_playlist.empty()) {
    m_content_length = static_cast<int64_t>(m_playlist.size());
    m_status = 200;
  }
  return 0;
}

int CVmWebServerM3u8Handler::produce() {
  append_output(m_playlist);
  m_finished = true;
  return 0;
}
