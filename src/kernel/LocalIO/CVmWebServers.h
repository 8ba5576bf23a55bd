#pragma once
// The local HTTP/1.0 server for the movie player: everything between the
// bytes a client sends and the bytes queued for it. Per client connection it
// keeps a request buffer and an output buffer; a complete request head
// (ending in "\r\n\r\n") is routed by its first path segment to a new handler
// (CVmWebServerHandlerFactory) or answered by a fixed answer; handlers then
// run one step per pass and flush into the connection's output buffer, from
// which the listener (CVmWebServerIO) moves bytes to its send thread.
//
// Limits: one handler per connection at a time, so pipelined requests are
// answered in order and never interleave; a connection whose request head
// grows past kHeadCap bytes, or whose head the request reader rejects, is
// closed without an answer; a connection whose unanswered input exceeds
// kInputCap is closed; an output buffer holds at most kOutputCap bytes once
// it exists.
//
// Connection life: an answer that says "Connection: Close" (the fixed
// answers, and a handler's answer to a request that does not keep its
// connection alive) closes its connection once its bytes have left; what the
// client sent behind it is dropped. After a "Keep-Alive" answer the client
// may ask again, and an answered connection that sends nothing more lives
// until an error, the peer's close or the removal of its task. A connection
// that waits for a request head
// (since its acceptance, or since its last answer once a new head has begun)
// is closed when the head is not complete within kHeadTimeoutMs of the kernel
// clock. A connection whose request is being answered never times out here.
//
// Threads: every operation runs on the thread pool's thread (run, the
// listener's calls, task removal through the message pump); no lock.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/CVmThreadResource.h"
#include "kernel/LocalIO/CVmWebServerHandler.h"
#include "kernel/common/VmPeer.h"

class CVmWebServerIO;

class CVmWebServers : public CVmThreadResource {
public:
  static constexpr size_t kOutputCap = 65536;
  static constexpr size_t kHeadCap = 16384;
  static constexpr size_t kInputCap = 65536;
  static constexpr int64_t kHeadTimeoutMs = 5000;

  CVmWebServers() = default;
  // Deletes every handler still held.
  ~CVmWebServers() override;
  CVmWebServers(const CVmWebServers&) = delete;
  CVmWebServers& operator=(const CVmWebServers&) = delete;

  // The singleton, created on first use. Thread-safe.
  static CVmWebServers* instance();
  // Deletes the singleton; the next instance() creates a new one.
  static void destroy_instance();

  // One pass: route complete request heads, run every handler once in id
  // order, delete the finished ones. Returns 0.
  int32_t run() override;

  void add_connection(int32_t sock);
  void append_input(int32_t sock, std::string_view bytes);
  // out = the first min(max, queued) output bytes of sock; out untouched
  // when sock has no output entry.
  void peek_output(int32_t sock, std::string& out, size_t max) const;
  void consume_output(int32_t sock, size_t n);
  // Takes what fits of `bytes` into sock's output buffer; the count taken.
  // A socket without an entry takes everything.
  uint32_t queue_output(int32_t sock, std::string_view bytes);
  void remove_connection(int32_t sock);
  // Closes the connections of every handler that serves the task.
  void remove_task(const VM::peer& info_hash);

  // True once sock was marked for closing (bad request, failed answer, an
  // answer that said "Connection: Close") and
  // its output buffer is empty: the listener closes it when its send queue
  // has drained too.
  bool close_pending(int32_t sock) const;

  // True when sock has no request being answered and no output queued here:
  // the listener may evict such a connection first when it is full.
  bool is_idle(int32_t sock) const;

  // The listener whose sockets remove_task closes; set by the listener.
  void set_listener(CVmWebServerIO* listener) { m_listener = listener; }

  // Inspection (tests, diagnostics).
  size_t handler_count() const { return m_handlers.size(); }
  size_t connection_count() const { return m_connections.size(); }
  size_t output_size(int32_t sock) const;
  const CVmWebServerHandler* handler(uint32_t id) const;

private:
  struct Connection {
    int32_t sock;
    int64_t waiting_since; // kernel clock: acceptance, or the end of the last answer
    std::string buffer;    // received bytes not yet taken as a request head
    uint32_t active = 0;   // id of the handler answering it, 0 when none
    bool closing = false;  // close once the queued output has left
    bool answered = false; // at least one answer was queued
  };

  // Marks connections whose head or keep-alive wait has run out for closing.
  void expire_waiting_connections();
  // The connection has been answered: it waits for its next head from now,
  // or, when the answer said it closes, is closed once its output has left.
  void answer_done(Connection& connection, bool closes);

  void handle_connection(Connection& connection);
  // Queues a fixed answer; log 851 when only part of it fits.
  void queue_fixed_answer(int32_t sock, const std::string& answer);
  // Drops the connection's input and closes it once its output has left,
  // without an answer (an oversized or rejected head).
  void close_unanswered(Connection& connection);
  // Drops the connection's handlers and input; keeps its output to drain.
  void abort_connection(int32_t sock);
  void delete_handler(uint32_t id);
  void delete_finished_handlers();
  Connection* find_connection(int32_t sock);
  const Connection* find_connection(int32_t sock) const;

  std::map<uint32_t, std::unique_ptr<CVmWebServerHandler>> m_handlers;
  std::list<Connection> m_connections;
  std::map<int32_t, std::string> m_output;
  uint32_t m_handler_count = 0;
  CVmWebServerIO* m_listener = nullptr;
};

// The task container's hook: closes the connections serving the task.
void web_servers_remove_task(const VM::peer& info_hash);
