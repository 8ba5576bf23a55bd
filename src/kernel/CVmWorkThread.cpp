#include "kernel/CVmWorkThread.h"

#include <cstdio>
#include <exception>

#include "foundation/VmClock.h"

namespace {
std::mutex g_sink_mutex;
WorkItemSink g_sink; // guarded by g_sink_mutex
} // namespace

void set_work_item_sink(WorkItemSink sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_sink = std::move(sink);
}

CVmWorkThread::CVmWorkThread(std::unique_ptr<CVmWorkItem> item) : m_item(std::move(item)) {}

CVmWorkThread::~CVmWorkThread() { stop(); }

void CVmWorkThread::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable() || m_item == nullptr) return;
  m_thread = std::thread([this] { thread_main(); });
}

void CVmWorkThread::stop() {
  m_stop.store(true);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable()) m_thread.join();
  m_item.reset();
}

int32_t CVmWorkThread::item_state() const {
  // m_item is replaced only by stop() after the thread has been joined.
  return m_item ? m_item->state() : -1;
}

void CVmWorkThread::thread_main() {
  // The item stays alive for the whole loop: stop() joins before deleting it.
  CVmWorkItem& item = *m_item;
  while (!m_stop.load()) {
    // An exception out of a thread's function ends the process, the application
    // with it.
    try {
      switch (item.state()) {
      case CVmWorkItem::kStateDone:
        m_stop.store(true);
        break;
      case CVmWorkItem::kStateBegun:
        item.work();
        break;
      case CVmWorkItem::kStateNew:
        item.begin();
        break;
      default:
        break;
      }
    } catch (const std::exception& e) {
      // A failed step is not retried every 100 ms: the thread ends and
      // reports the state it stopped in, so its owner sees it unfinished.
      std::fprintf(stderr, "work thread %d: step failed: %s\n", m_id.load(), e.what());
      m_stop.store(true);
    } catch (...) {
      std::fprintf(stderr, "work thread %d: step failed with a non-standard exception\n",
                   m_id.load());
      m_stop.store(true);
    }
    sleep_ms(kStepPauseMs, &m_stop);
  }
  WorkItemSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) return;
  // An exception out of a thread's function ends the process, the application
  // with it: a failing sink costs its record only.
  try {
    sink(m_id.load(), item.state());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "work thread %d: work-item sink failed: %s\n", m_id.load(), e.what());
  } catch (...) {
    std::fprintf(stderr, "work thread %d: work-item sink failed\n", m_id.load());
  }
}
