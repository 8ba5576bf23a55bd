#include "kernel/LocalIO/CVmMessagePump.h"

namespace {
constexpr int32_t kQueueCount = 5;
std::mutex g_mutex;
CVmMessagePump* g_instance = nullptr; // lives until the process ends
} // namespace

CVmMessagePump* CVmMessagePump::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmMessagePump();
  return g_instance;
}

int32_t CVmMessagePump::init_queues() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int32_t q = 0; q < kQueueCount; ++q)
    m_queues[q];
  return 0;
}

int32_t CVmMessagePump::post(int32_t queue, int32_t id, void* data) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_queues.find(queue);
  if (queue >= kQueueCount || it == m_queues.end()) return -1;
  it->second.emplace_back(id, data);
  return 0;
}

int32_t CVmMessagePump::take(int32_t queue, Message& out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_queues.find(queue);
  if (it == m_queues.end() || it->second.empty()) return -1;
  out = it->second.front();
  it->second.pop_front();
  return 0;
}

int32_t CVmMessagePump::run() { return 0; }

int32_t post_to_message_pump(int32_t queue, int32_t id, void* data) {
  return CVmMessagePump::instance()->post(queue, id, data);
}

int32_t take_from_message_pump(int32_t queue, CVmMessagePump::Message& out) {
  return CVmMessagePump::instance()->take(queue, out);
}
