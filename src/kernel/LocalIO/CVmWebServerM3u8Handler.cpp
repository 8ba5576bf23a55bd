/*
 * Asks the services for the playlist afresh on each prepare() call and keeps the text in
 * m_playlist, so the announced length and the body that produce() sends come from the same string.
 */
#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"

#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"
#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "foundation/VmClock.h"

CVmWebServerM3u8Handler::CVmWebServerM3u8Handler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestHashParser>()),
      m_created_ms(now_ms()) {}

int CVmWebServerM3u8Handler::prepare() {
  const VM::peer hash = peer_from_hex(task_hash());
  m_playlist = web_server_services().task_get_m3u8(hash);
  // A found playlist is tested before the clock, so one that turns up on the very pass where 20000
  // ms are reached still gets 200.
  if (!m_playlist.empty()) {
    m_content_length = static_cast<int64_t>(m_playlist.size());
    m_status = 200;
  } else if (now_ms() - m_created_ms >= kPlaylistWaitMs) {
    m_status = 404;
    m_content_length = static_cast<int64_t>(VM::web::not_found_body().size());
  }
  return 0;
}

int CVmWebServerM3u8Handler::produce() {
  append_output(m_status == 404 ? VM::web::not_found_body() : m_playlist);
  m_finished = true;
  return 0;
}
