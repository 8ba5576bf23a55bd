/*
 * Swaps a client's request serial for a number unique across connections, so that a result can be
 * led back to whoever asked. route() stores the pair, find() looks it up, and forget_connection()
 * marks routes as gone instead of erasing them at once. One mutex guards all of this state.
 */
#include "kernel/LocalIO/CVmUIReplyRoutes.h"

#include <limits>

#include "kernel/LocalIO/CVmUIConnection.h"

CVmUIReplyRoutes& CVmUIReplyRoutes::instance() {
  // Deliberately not destroyed: the pool thread may route while the process exits.
  static auto* s_routes = new CVmUIReplyRoutes();
  return *s_routes;
}

int32_t CVmUIReplyRoutes::draw() {
  // Positive and never 0; after 2^31 requests the numbers start over, skipping
  // any still held.
  do {
    // Must run with m_mutex held, as route() does.
    m_last = m_last == std::numeric_limits<int32_t>::max() ? 1 : m_last + 1;
  } while (m_routes.count(m_last) != 0);
  return m_last;
}

int32_t CVmUIReplyRoutes::route(int32_t connection, int32_t serial) {
  // A connection that is not live gets no route, and its serial passes through unchanged.
  if (!CVmUIConnection::is_live(connection)) return serial;
  auto& self = instance();
  std::lock_guard<std::mutex> lock(self.m_mutex);
  const int32_t routed = self.draw();
  self.m_routes[routed] = Route{connection, serial, false};
  auto& mine = self.m_by_connection[connection];
  mine.push_back(routed);
  if (mine.size() > kRoutesPerConnection) {
    // Beyond the cap the connection's oldest route goes, and find() no longer knows it.
    self.m_routes.erase(mine.front());
    mine.pop_front();
  }
  return routed;
}

std::optional<CVmUIReplyRoutes::Route> CVmUIReplyRoutes::find(int32_t routed) {
  auto& self = instance();
  std::lock_guard<std::mutex> lock(self.m_mutex);
  auto it = self.m_routes.find(routed);
  if (it == self.m_routes.end()) return std::nullopt;
  return it->second;
}

void CVmUIReplyRoutes::forget_connection(int32_t connection) {
  auto& self = instance();
  std::lock_guard<std::mutex> lock(self.m_mutex);
  auto it = self.m_by_connection.find(connection);
  if (it == self.m_by_connection.end()) return;
  for (int32_t routed : it->second) {
    auto route = self.m_routes.find(routed);
    if (route == self.m_routes.end()) continue;
    // Keeping the entry lets a late result be told from one with an unknown serial.
    route->second.gone = true;
    self.m_gone.push_back(routed);
  }
  self.m_by_connection.erase(it);
  while (self.m_gone.size() > kGoneRoutes) {
    self.m_routes.erase(self.m_gone.front());
    self.m_gone.pop_front();
  }
}

size_t CVmUIReplyRoutes::size() {
  auto& self = instance();
  std::lock_guard<std::mutex> lock(self.m_mutex);
  return self.m_routes.size();
}

void CVmUIReplyRoutes::reset() {
  auto& self = instance();
  std::lock_guard<std::mutex> lock(self.m_mutex);
  self.m_last = 0;
  self.m_routes.clear();
  self.m_by_connection.clear();
  self.m_gone.clear();
}
