#include "kernel/nat/nat_sessions.h"

#include <mutex>
#include <utility>

namespace VM {

namespace {
std::mutex g_mutex;
nat_sessions* g_instance = nullptr; // lives until the process ends
} // namespace

nat_sessions* nat_sessions::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new nat_sessions();
  return g_instance;
}

int32_t nat_sessions::run() { return 0; }

int nat_sessions::on_recv(const uint8_t* payload, const sockaddr_in& source, int length, uint8_t) {
  received_message message{std::string(reinterpret_cast<const char*>(payload),
                                       static_cast<size_t>(length > 0 ? length : 0)),
                           source};
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_received.size() >= kMaxQueued) {
    m_received.pop_front();
  }
  m_received.push_back(std::move(message));
  return 0;
}

std::deque<nat_sessions::received_message> nat_sessions::take_received() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::exchange(m_received, {});
}

} // namespace VM
