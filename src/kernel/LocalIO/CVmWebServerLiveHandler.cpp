/*
 * Streams one chunk of a live task as an HTTP answer. prepare() asks the task for the chunk's
 * size, which fixes status and length; produce(), called again and again, then queues at most one
 * block at a time through read_data(), and set_data_info() moves the file offset and ends the
 * answer once it reaches the length. A flag for data already received and two time stamps decide
 * when the next read is tried and when waiting is given up.
 */
#include "kernel/LocalIO/CVmWebServerLiveHandler.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"
#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServerLiveHandlerDumpCategory = 27;

void web_server_live_handler_dump(const std::string& text) {
  if (dump_enabled(kWebServerLiveHandlerDumpCategory))
    dump_write(kWebServerLiveHandlerDumpCategory, text);
}
} // namespace

CVmWebServerLiveHandler::CVmWebServerLiveHandler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestHashParser>()),
      m_last_read_ms(static_cast<uint32_t>(now_ms())), m_last_data_ms(now_ms()) {}

uint32_t CVmWebServerLiveHandler::sequence() const {
  // Text that is no number gives 0, so seq=abc asks for chunk 0; a request without the field is
  // turned away in prepare().
  return static_cast<uint32_t>(std::atoi(m_request->field("seq").c_str()));
}

int CVmWebServerLiveHandler::prepare() {
  uint64_t size = 0;
  if (m_request->has_field("task_hash") && m_request->has_field("seq"))
    size = web_server_services().task_get_live_chunk(peer_from_hex(task_hash()), sequence());
  // Size 0 stands for an unknown chunk, so a 200 answer has a length above 0, which the end check
  // in set_data_info() needs.
  if (size != 0) {
    m_content_length = static_cast<int64_t>(size);
    m_status = 200;
  } else {
    m_status = 404;
    m_content_length = static_cast<int64_t>(VM::web::not_found_body().size());
  }
  return 0;
}

int CVmWebServerLiveHandler::produce() {
  if (!m_pending.empty()) return 0;
  if (m_status == 404) {
    append_output(VM::web::not_found_body());
    m_finished = true;
    return 0;
  }
  const auto now = static_cast<uint32_t>(now_ms());
  // The unsigned difference survives the wrap of the 32-bit time: from 0xFFFFFFF0 to 0x000000D0 is
  // 224 ms, more than 200, so the read goes ahead.
  if (!(static_cast<int32_t>(now - m_last_read_ms) > kRetryMs || m_got_data)) return 0;
  m_last_read_ms = now;
  const uint64_t offset = m_file_offset;
  // The last block is cut to what remains: 200000 - 196608 = 3392.
  const auto length = static_cast<uint32_t>(
      std::min<uint64_t>(kBlockBytes, static_cast<uint64_t>(m_content_length) - m_file_offset));
  read_data(m_id, sequence(), offset, length);
  web_server_live_handler_dump(
      VM::format("|range read request|sock=%1%|idx=%2%|offset=%3%|len=%4%|", m_sock,
                 m_request->field("seq"), offset, length));
  return 0;
}

int CVmWebServerLiveHandler::read_data(uint32_t handler_id, uint32_t seq, uint64_t offset,
                                       uint32_t length) {
  // Made at the first read: most connections (a refused or unknown request)
  // never read, and a 64 KiB block per connection is not free.
  m_data_buffer.assign(kBlockBytes, 0);
  const int r = web_server_services().task_read_data(peer_from_hex(task_hash()), seq,
                                                     std::wstring(), offset, length,
                                                     m_data_buffer.data());
  if (r == -1) {
    // A chunk the origin lists but never delivers held its reader for good:
    // a 200 header and then no byte, so the player never moved on to the
    // next chunk. After the bound the header (and the blocks before) have
    // gone, so closing after them is the one clear end the answer has.
    if (now_ms() - m_last_data_ms >= kChunkWaitMs) {
      web_server_live_handler_dump(VM::format("|answer ended|sock=%1%|offset=%2%|size=%3%|", m_sock,
                                              offset, m_content_length));
      // The header promised more bytes than were sent; on a connection kept open the client would
      // take the next answer for the rest of this body.
      m_close_connection = true;
      m_finished = true;
    }
    // m_got_data stays as it was, so after a first block the retries come every pass, before it
    // only after kRetryMs.
    return 0;
  }
  // Each block restarts the wait, so the bound holds per block, not for the whole chunk.
  m_last_data_ms = now_ms();
  append_output(std::string_view(reinterpret_cast<const char*>(m_data_buffer.data()), length));
  set_data_info(offset, length);
  web_server_live_handler_dump(VM::format("|buffer data out|handler_id=%1%|len=%2%|offset=%3%|",
                                          handler_id, length, offset));
  if (log_enabled(1302)) log_write(1302, VM::format("%1%|%2%|%3%", handler_id, length, offset));
  return 0;
}

int CVmWebServerLiveHandler::set_data_info(uint64_t offset, uint32_t length) {
  if (length != 0) {
    m_file_offset = offset + length;
    web_server_live_handler_dump(
        VM::format("|set_data_info|sock=%1%|data_len=%2%|file_offset=%3%|file_size=%4%|offset=%5%",
                   m_sock, length, m_file_offset, m_content_length, offset));
  }
  m_got_data = length != 0;
  if (m_file_offset == static_cast<uint64_t>(m_content_length) && m_content_length != 0) {
    web_server_live_handler_dump(
        VM::format("|read data_finish|sock=%1%|data_len=%2%|buffer_len=%3%|", m_sock,
                   m_pending.size(), m_send_buffer.size()));
    m_finished = true;
  }
  return 0;
}
