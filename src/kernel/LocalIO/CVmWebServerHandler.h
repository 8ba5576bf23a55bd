#pragma once
// Base of the web server's request handlers: one handler answers one request
// on one client connection, in small steps, one step per server pass:
//
//   run_once: prepare (while content_length is 0: the answer is not decided)
//             -> write_header (once) -> produce (until finished) -> flush.
//
// For a HEAD request the handler is finished once its header is written:
// produce never runs, and the header says what a GET would have carried.
//
// A concrete handler decides status and content_length in prepare() and
// appends body bytes in produce() through append_output(); it must bound
// what it produces per pass itself (flush moves pending on only while
// send_buffer holds less than 64 KiB). The server deletes a handler once
// is_finished() holds, or with its connection.
//
// Threads: created, run and deleted on the thread pool's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/LocalIO/CVmWebServerRequestParser.h"
#include "kernel/LocalIO/CVmWebServerResponse.h"

class CVmWebServers;

class CVmWebServerHandler {
public:
  static constexpr size_t kFlushThreshold = 65536;

  // REQUIRES: request is not null.
  CVmWebServerHandler(int32_t type, int32_t sock, uint32_t id,
                      std::unique_ptr<CVmWebServerRequestParser> request);
  virtual ~CVmWebServerHandler();
  CVmWebServerHandler(const CVmWebServerHandler&) = delete;
  CVmWebServerHandler& operator=(const CVmWebServerHandler&) = delete;

  // True when finished and nothing is left to flush.
  virtual bool is_finished() const;
  // Parses the request head. 0, or -1 when the head is malformed (the server
  // then closes the connection without running it).
  virtual int recv(const std::string& text);
  virtual int prepare() = 0;
  virtual int produce() = 0;
  virtual int write_header();

  // One pass of the protocol above; output goes to `server`.
  void run_once(CVmWebServers& server);
  void flush(CVmWebServers& server);

  int32_t socket() const { return m_sock; }
  int32_t type() const { return m_type; }
  uint32_t id() const { return m_id; }
  int32_t status() const { return m_status; }
  int64_t content_length() const { return m_content_length; }
  bool header_sent() const { return m_header_sent; }
  // True once the handler found that it cannot complete an answer whose
  // header has gone; the server then closes the connection after what was
  // queued, so the client sees a short body rather than wrong bytes.
  bool wants_close() const { return m_close_connection; }
  const CVmWebServerRequestParser& request() const { return *m_request; }
  // True when the request's method is HEAD (the answer has no body).
  bool head_only() const;

  void append_output(std::string_view text) { m_pending.append(text); }
  // The request's "task_hash", or the empty text.
  std::string task_hash() const { return m_request->field("task_hash"); }

protected:
  const int32_t m_sock;
  const int32_t m_type;
  bool m_finished = false;
  std::string m_pending;
  std::unique_ptr<CVmWebServerRequestParser> m_request;
  std::unique_ptr<CVmWebServerResponse> m_response;
  std::string m_send_buffer;
  int64_t m_content_length = 0; // 0: undecided; -1: content not available
  int32_t m_status = 404;
  const uint32_t m_id;
  bool m_header_sent = false;
  bool m_close_connection = false;
};
