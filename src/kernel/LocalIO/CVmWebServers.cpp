#include "kernel/LocalIO/CVmWebServers.h"

#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "kernel/LocalIO/CVmWebServerHandlerFactory.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServersDumpCategory = 27;
const std::string kHeadEnd = "\r\n\r\n";

std::mutex g_web_servers_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmWebServers* g_web_servers_instance = nullptr;

void web_servers_dump(const std::string& text) {
  if (dump_enabled(kWebServersDumpCategory)) dump_write(kWebServersDumpCategory, text);
}
} // namespace

CVmWebServers* CVmWebServers::instance() {
  std::lock_guard<std::mutex> lock(g_web_servers_mutex);
  if (g_web_servers_instance == nullptr) g_web_servers_instance = new CVmWebServers();
  return g_web_servers_instance;
}

void CVmWebServers::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_web_servers_mutex);
  delete g_web_servers_instance;
  g_web_servers_instance = nullptr;
}

void web_servers_remove_task(const VM::peer& info_hash) {
  CVmWebServers::instance()->remove_task(info_hash);
}

CVmWebServers::~CVmWebServers() {
  m_handlers.clear();
  m_connections.clear();
  m_output.clear();
}

int32_t CVmWebServers::run() {
  expire_waiting_connections();
  for (Connection& connection : m_connections)
    handle_connection(connection);

  std::vector<uint32_t> ids;
  ids.reserve(m_handlers.size());
  for (const auto& entry : m_handlers)
    ids.push_back(entry.first);
  for (const uint32_t id : ids) {
    auto it = m_handlers.find(id);
    if (it == m_handlers.end()) continue;
    CVmWebServerHandler& handler = *it->second;
    // A handler that throws on a player's request (a failed allocation, a
    // read past what a library accepts) would leave the thread pool's thread
    // and end the process, the application with it; only its connection is
    // closed.
    try {
      handler.run_once(*this);
    } catch (const std::exception& e) {
      web_servers_dump(
          VM::format("|handler failed|id=%1%|sock=%2%|what=%3%|", id, handler.socket(), e.what()));
      abort_connection(handler.socket());
      continue;
    }
    if (handler.wants_close()) abort_connection(handler.socket());
  }
  delete_finished_handlers();
  return 0;
}

void CVmWebServers::expire_waiting_connections() {
  const int64_t now = now_ms();
  for (Connection& connection : m_connections) {
    if (connection.closing || connection.active != 0 || output_size(connection.sock) != 0) continue;
    if (connection.answered && connection.buffer.empty()) continue;
    // A client that connects and never completes a head would hold one of
    // the server's places for good: a few slow or stalled local clients
    // left the player's own connections refused or evicted.
    if (now - connection.waiting_since < kHeadTimeoutMs) continue;
    web_servers_dump(VM::format("|request head time-out|sock=%1%|buffered=%2%|", connection.sock,
                                connection.buffer.size()));
    connection.buffer.clear();
    connection.closing = true;
  }
}

void CVmWebServers::answer_done(Connection& connection, bool closes) {
  connection.answered = true;
  connection.waiting_since = now_ms();
  if (!closes) return;
  // An answer that said "Connection: Close" left its connection open for
  // good: a client that reads its answer until the server closes (as
  // HTTP/1.0 clients do) waited for ever, and every such client held one of
  // the server's places. It closes once its bytes have left; anything the
  // client sent behind it is dropped.
  connection.buffer.clear();
  connection.closing = true;
}

void CVmWebServers::handle_connection(Connection& connection) {
  if (connection.closing || connection.active != 0 || connection.buffer.empty()) return;
  std::string& buffer = connection.buffer;
  const size_t p = buffer.find(kHeadEnd);
  if (p == std::string::npos) {
    if (buffer.size() > kHeadCap) close_unanswered(connection);
    return;
  }
  if (p + kHeadEnd.size() > kHeadCap) {
    close_unanswered(connection);
    return;
  }

  // A HEAD request gets the fixed answers' header alone. A fixed answer says
  // "Connection: close": bytes after its head are dropped with it.
  const bool head = buffer.compare(0, 5, "HEAD ") == 0;
  const auto fixed = [head](std::string answer) {
    if (head) answer.erase(answer.find(kHeadEnd) + kHeadEnd.size());
    return answer;
  };
  const std::string segment = VM::web::first_path_segment(buffer);
  if (segment == "crossdomain.xml") {
    queue_fixed_answer(connection.sock, fixed(VM::web::crossdomain_response()));
    answer_done(connection, true);
    return;
  }
  const int32_t code = VM::web::classify_request_path(segment);
  if (code == VM::web::kRouteNone) {
    const std::string answer = fixed(VM::web::not_found_response());
    web_servers_dump(
        VM::format("|bad head resp(type_error)|sock=%1%|data=%2%|", connection.sock, answer));
    queue_fixed_answer(connection.sock, answer);
    answer_done(connection, true);
    return;
  }

  const uint32_t id = ++m_handler_count;
  std::unique_ptr<CVmWebServerHandler> handler =
      CVmWebServerHandlerFactory::instance().create_web_server_handler(code, connection.sock, id);
  if (!handler) {
    queue_fixed_answer(connection.sock, VM::web::not_found_response());
    answer_done(connection, true);
    return;
  }
  if (handler->recv(buffer) != 0) {
    close_unanswered(connection);
    return;
  }
  m_handlers.emplace(id, std::move(handler));
  connection.active = id;

  const size_t next = p + kHeadEnd.size();
  if (next >= buffer.size()) {
    buffer.clear();
  } else if (buffer[next] == 'G' || buffer[next] == 'H') {
    // A pipelined GET or HEAD waits for this answer to finish.
    buffer.erase(0, next);
  } else {
    buffer.clear();
  }
}

void CVmWebServers::queue_fixed_answer(int32_t sock, const std::string& answer) {
  const uint32_t taken = queue_output(sock, answer);
  if (taken != answer.size() && log_enabled(851))
    log_write(851, VM::format("%1%|%2%", sock, answer));
}

void CVmWebServers::close_unanswered(Connection& connection) {
  web_servers_dump(
      VM::format("|bad request head|sock=%1%|len=%2%|", connection.sock, connection.buffer.size()));
  connection.buffer.clear();
  connection.closing = true;
}

void CVmWebServers::abort_connection(int32_t sock) {
  std::vector<uint32_t> ids;
  for (const auto& [id, handler] : m_handlers)
    if (handler->socket() == sock) ids.push_back(id);
  for (const uint32_t id : ids)
    delete_handler(id);
  if (Connection* connection = find_connection(sock)) {
    connection->buffer.clear();
    connection->closing = true;
  }
}

void CVmWebServers::delete_handler(uint32_t id) {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return;
  web_servers_dump(VM::format("|delete handler|id=%1%|type=%2%|", id, it->second->type()));
  if (Connection* connection = find_connection(it->second->socket());
      connection != nullptr && connection->active == id)
    connection->active = 0;
  m_handlers.erase(it);
}

void CVmWebServers::delete_finished_handlers() {
  std::vector<uint32_t> finished;
  for (const auto& [id, handler] : m_handlers)
    if (handler->is_finished()) finished.push_back(id);
  for (const uint32_t id : finished) {
    const CVmWebServerHandler& handler = *m_handlers.at(id);
    Connection* connection = find_connection(handler.socket());
    if (connection != nullptr && connection->active == id)
      answer_done(*connection, !handler.request().keep_alive_state());
    delete_handler(id);
  }
}

void CVmWebServers::add_connection(int32_t sock) {
  m_connections.push_back(Connection{sock, now_ms(), {}});
}

void CVmWebServers::append_input(int32_t sock, std::string_view bytes) {
  Connection* connection = find_connection(sock);
  if (connection == nullptr || connection->closing) return;
  if (connection->buffer.size() + bytes.size() > kInputCap) {
    // A client that keeps sending while its earlier requests are answered
    // (or never ends its head) is not a player: drop it rather than buffer.
    web_servers_dump(VM::format("|request buffer full|sock=%1%|", sock));
    if (connection->active == 0) {
      close_unanswered(*connection);
    } else {
      abort_connection(sock);
    }
    return;
  }
  // The next request on a kept connection starts its own head time-out: the
  // quiet time before it counted against the longer keep-alive limit.
  if (connection->answered && connection->active == 0 && connection->buffer.empty())
    connection->waiting_since = now_ms();
  connection->buffer.append(bytes);
}

void CVmWebServers::peek_output(int32_t sock, std::string& out, size_t max) const {
  auto it = m_output.find(sock);
  if (it == m_output.end()) return;
  out.assign(it->second, 0, std::min(max, it->second.size()));
}

void CVmWebServers::consume_output(int32_t sock, size_t n) {
  auto it = m_output.find(sock);
  if (it == m_output.end() || n == 0) return;
  it->second.erase(0, n);
  // A client still taking its answer is not idle.
  if (Connection* connection = find_connection(sock);
      connection != nullptr && connection->active == 0)
    connection->waiting_since = now_ms();
}

uint32_t CVmWebServers::queue_output(int32_t sock, std::string_view bytes) {
  auto it = m_output.find(sock);
  if (it == m_output.end()) {
    m_output.emplace(sock, std::string(bytes));
    return static_cast<uint32_t>(bytes.size());
  }
  if (it->second.size() >= kOutputCap) return 0;
  const size_t take = std::min(kOutputCap - it->second.size(), bytes.size());
  it->second.append(bytes.substr(0, take));
  return static_cast<uint32_t>(take);
}

void CVmWebServers::remove_connection(int32_t sock) {
  std::vector<uint32_t> ids;
  for (const auto& [id, handler] : m_handlers)
    if (handler->socket() == sock) ids.push_back(id);
  for (const uint32_t id : ids)
    delete_handler(id);
  m_output.erase(sock);
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    if (it->sock == sock) {
      m_connections.erase(it);
      break;
    }
  }
}

void CVmWebServers::remove_task(const VM::peer& info_hash) {
  web_servers_dump(VM::format("|remove_web_taskr|id=%1%|", info_hash.to_hex()));
  std::vector<int32_t> sockets;
  std::set<int32_t> seen;
  for (const auto& [id, handler] : m_handlers) {
    if (peer_from_hex(handler->task_hash()) != info_hash) continue;
    if (m_listener != nullptr) m_listener->remove_exist_socket(handler->socket());
    if (seen.insert(handler->socket()).second) sockets.push_back(handler->socket());
  }
  for (const int32_t sock : sockets)
    remove_connection(sock);
}

bool CVmWebServers::is_idle(int32_t sock) const {
  const Connection* connection = find_connection(sock);
  return connection != nullptr && connection->active == 0 && output_size(sock) == 0;
}

bool CVmWebServers::close_pending(int32_t sock) const {
  const Connection* connection = find_connection(sock);
  if (connection == nullptr || !connection->closing) return false;
  return output_size(sock) == 0;
}

size_t CVmWebServers::output_size(int32_t sock) const {
  auto it = m_output.find(sock);
  return it == m_output.end() ? 0 : it->second.size();
}

const CVmWebServerHandler* CVmWebServers::handler(uint32_t id) const {
  auto it = m_handlers.find(id);
  return it == m_handlers.end() ? nullptr : it->second.get();
}

CVmWebServers::Connection* CVmWebServers::find_connection(int32_t sock) {
  for (Connection& connection : m_connections)
    if (connection.sock == sock) return &connection;
  return nullptr;
}

const CVmWebServers::Connection* CVmWebServers::find_connection(int32_t sock) const {
  for (const Connection& connection : m_connections)
    if (connection.sock == sock) return &connection;
  return nullptr;
}
