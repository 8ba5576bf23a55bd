/*
 * Steps one request from parsed head to flushed bytes. run_once() is called again and again; the
 * content length, the header flag and the finished flag tell it where the request stands. Output
 * passes through two buffers: m_pending collects what the handler writes, and m_send_buffer holds
 * what the server has yet to take.
 */
#include "kernel/LocalIO/CVmWebServerHandler.h"

#include "kernel/LocalIO/CVmWebServers.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kWebServerHandlerDumpCategory = 27;
}

CVmWebServerHandler::CVmWebServerHandler(int32_t type, int32_t sock, uint32_t id,
                                         std::unique_ptr<CVmWebServerRequestParser> request)
    : m_sock(sock), m_type(type), m_request(std::move(request)),
      m_response(std::make_unique<CVmWebServerResponse>()), m_id(id) {}

CVmWebServerHandler::~CVmWebServerHandler() = default;

bool CVmWebServerHandler::is_finished() const {
  // Producing the last byte is not enough: both buffers must have drained, or deleting the handler
  // would cut the answer short.
  return m_finished && m_send_buffer.empty() && m_pending.empty();
}

int CVmWebServerHandler::recv(const std::string& text) { return m_request->parse(text); }

bool CVmWebServerHandler::head_only() const {
  return m_request->getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD;
}

int CVmWebServerHandler::write_header() {
  if (m_header_sent || m_content_length == 0) return 0;
  const std::string file_type = m_request->field("file_type");
  m_pending += m_response->build_header(m_request->keep_alive_state(), m_content_length, m_type,
                                        file_type, m_status, std::string(), 0);
  m_header_sent = true;
  return 0;
}

void CVmWebServerHandler::run_once(CVmWebServers& server) {
  // Called on each pass while the length is 0, so a handler can wait for its data. A length of -1
  // counts as decided and lets the header go out.
  if (m_content_length == 0) prepare();
  if (!m_header_sent && m_content_length != 0) {
    write_header();
    // write_header() is virtual; setting the flag here keeps an override that does not set it from
    // being run twice.
    m_header_sent = true;
  }
  if (m_header_sent && !m_finished) {
    // A HEAD request is answered by the header alone: a body after it would
    // be read by the client as the start of its next answer.
    if (head_only())
      m_finished = true;
    else
      produce();
  }
  flush(server);
}

void CVmWebServerHandler::flush(CVmWebServers& server) {
  // The limit is tested before the append, so the buffer can grow past 64 KiB by one whole
  // m_pending.
  if (m_send_buffer.size() < kFlushThreshold) {
    m_send_buffer += m_pending;
    m_pending.clear();
  }
  if (m_send_buffer.empty()) return;
  const uint32_t n = server.queue_output(m_sock, m_send_buffer);
  if (n != 0) {
    if (dump_enabled(kWebServerHandlerDumpCategory))
      dump_write(kWebServerHandlerDumpCategory,
                 VM::format("|Response Resp|sock=%1%|len=%2%|", m_sock, n));
    // The server may take only part; the rest stays at the front for the next pass.
    m_send_buffer.erase(0, n);
  }
}
