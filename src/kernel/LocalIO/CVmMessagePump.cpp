#include "kernel/LocalIO/CVmMessagePump.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/VmWorkItemMessage.h"
#include "foundation/VmFormat.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kMessagePumpDumpLocalIO = 14;

std::mutex g_message_pump_mutex;
// Shared so that a poster on another thread keeps the pump alive for the
// length of its post while destroy_instance() lets it go. Deliberately not a
// static object: the pool thread may still run the pump while the process
// exits.
std::shared_ptr<CVmMessagePump>& g_message_pump_instance() { // guarded by g_message_pump_mutex
  static auto* slot = new std::shared_ptr<CVmMessagePump>();
  return *slot;
}

// The singleton held for one call, or null when there is none.
std::shared_ptr<CVmMessagePump> hold_instance() {
  std::lock_guard<std::mutex> lock(g_message_pump_mutex);
  if (!g_message_pump_instance()) g_message_pump_instance() = std::make_shared<CVmMessagePump>();
  return g_message_pump_instance();
}
} // namespace

CVmMessagePump* CVmMessagePump::instance() { return hold_instance().get(); }

void CVmMessagePump::destroy_instance() {
  std::shared_ptr<CVmMessagePump> last;
  {
    std::lock_guard<std::mutex> lock(g_message_pump_mutex);
    last.swap(g_message_pump_instance());
  }
  // Freed here, or by the last poster still inside post() on another thread.
}

CVmMessagePump::CVmMessagePump() = default;

CVmMessagePump::~CVmMessagePump() {
  // Messages left at shutdown are not handled, only freed. Ids 3 and 4 carry
  // plain records (4 belongs to its sender); every other record is a
  // message::record.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto& [queue, messages] : m_queues) {
    for (auto& [id, data] : messages) {
      if (data == nullptr || id == message::kSyncMessage) continue;
      if (id == message::kWorkItemDone && queue == kNotices)
        delete static_cast<message::workitem*>(data);
      else
        message::release(data);
    }
  }
}

void CVmMessagePump::set_ui_analysis(std::unique_ptr<IVmMessageAnalysis> analysis) {
  if (analysis) m_ui_analysis = std::move(analysis);
}

void CVmMessagePump::set_player_analysis(std::unique_ptr<IVmMessageAnalysis> analysis) {
  if (analysis) m_player_analysis = std::move(analysis);
}

int32_t CVmMessagePump::init_queues() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int32_t q = 0; q < kQueueCount; ++q)
    m_queues[q];
  if (m_ui_analysis) m_ui_analysis->register_handlers();
  if (m_player_analysis) m_player_analysis->register_handlers();
  const std::string missing = missing_analyses();
  if (missing.empty()) return 0;
  // Nothing answers in place of a missing analysis: an invented answer would
  // reach the application as if a task had given it.
  const std::string why = "message pump: " + missing;
  std::fprintf(stderr, "%s\n", why.c_str());
  if (dump_enabled(kMessagePumpDumpLocalIO)) dump_write(kMessagePumpDumpLocalIO, why + "|");
  return -1;
}

std::string CVmMessagePump::missing_analyses() const {
  if (!m_ui_analysis && !m_player_analysis)
    return "no UI analysis and no player analysis installed: requests cannot be answered";
  if (!m_ui_analysis)
    return "no UI analysis installed: the application's requests cannot be answered";
  if (!m_player_analysis)
    return "no player analysis installed: the player's requests cannot be answered";
  return {};
}

int32_t CVmMessagePump::post(int32_t queue, int32_t id, void* data) {
  if (queue < 0 || queue >= kQueueCount) return -1;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_queues.find(queue);
  if (it == m_queues.end()) return -1;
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

size_t CVmMessagePump::queue_size(int32_t queue) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_queues.find(queue);
  return it == m_queues.end() ? 0 : it->second.size();
}

void CVmMessagePump::drain(int32_t queue) {
  IVmMessageAnalysis* analysis =
      queue == kPlayerRequests ? m_player_analysis.get() : m_ui_analysis.get();
  // The queue lock is held for the whole drain, handlers included: a poster
  // on another thread waits until the drain ends, and a handler posting here
  // takes the same recursive lock again.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (;;) {
    auto it = m_queues.find(queue);
    if (it == m_queues.end() || it->second.empty()) return;
    const Message message = it->second.front();
    it->second.pop_front();
    if (analysis == nullptr) continue; // not set up: nothing can handle it
    // A handler that throws (a failed allocation, a request whose fields
    // break a library call) would leave the thread pool's thread and end the
    // process, the application with it, on one request; so the request is
    // dropped with a dump line and the next one is handled.
    try {
      analysis->dispatch(message.first, message.second);
    } catch (const std::exception& e) {
      if (dump_enabled(kMessagePumpDumpLocalIO))
        dump_write(kMessagePumpDumpLocalIO,
                   VM::format("pump handler failed|id=%1%|what=%2%|", message.first, e.what()));
    } catch (...) {
      if (dump_enabled(kMessagePumpDumpLocalIO))
        dump_write(kMessagePumpDumpLocalIO,
                   VM::format("pump handler failed|id=%1%|", message.first));
    }
  }
}

int32_t CVmMessagePump::run() {
  CVmScopedElapsed probe(kPassProbeId, kSlowPassMs);
  // A request the UI socket took before the stored tasks were loaded was
  // handled at once: a start of a stored task found no task, answered -1
  // and was lost. It waits in its queue for the load instead.
  if (!m_ui_ready || m_ui_ready()) drain(kUIRequests);
  drain(kPlayerRequests);
  drain(kNotices);
  return 0;
}

int32_t CVmMessagePump::send_sync(int32_t queue, int32_t inner_id, void* data) {
  std::lock_guard<std::recursive_mutex> sync_lock(m_sync_mutex);
  message::synmsg record;
  record.id = inner_id;
  record.data = data;
  record.result = 0;
  record.done = &m_done;
  // Reset before posting: an event left set by a late handler of the previous
  // message must not end this wait early.
  m_done.reset();
  if (post(queue, message::kSyncMessage, message::to_data(&record)) != 0) return -1;
  if (m_done.wait_for(kSyncTimeoutMs)) return 0;

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_queues.find(queue);
  if (it != m_queues.end()) {
    auto& messages = it->second;
    auto found = std::find_if(messages.begin(), messages.end(), [&](const Message& m) {
      return m.first == message::kSyncMessage && m.second == message::to_data(&record);
    });
    if (found != messages.end()) {
      // Still queued after the wait: withdrawn unhandled.
      messages.erase(found);
      report_record("dt=synresult&rlt=0");
      return 0;
    }
  }
  // Taken during the wait: the drain holds the queue lock while handling, so
  // its handler is done with the record by the time the lock is ours.
  return -1;
}

int32_t post_to_message_pump(int32_t queue, int32_t id, void* data) {
  // The copy keeps the pump alive for the post even when destroy_instance()
  // runs meanwhile; a record posted into a pump being let go is freed with it.
  return hold_instance()->post(queue, id, data);
}

int32_t post_record(int32_t queue, int32_t id, std::unique_ptr<message::record> record) {
  void* data = message::to_data(record.get());
  if (post_to_message_pump(queue, id, data) != 0) return -1; // record freed here
  record.release();
  return 0;
}

int32_t take_from_message_pump(int32_t queue, CVmMessagePump::Message& out) {
  return hold_instance()->take(queue, out);
}
