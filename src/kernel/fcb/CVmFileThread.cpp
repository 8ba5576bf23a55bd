#include "kernel/fcb/CVmFileThread.h"

#include <mutex>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/fcb/CVmFileOpQueue.h"
#include "kernel/fcb/CVmFilePieceCache.h"
#include "kernel/fcb/VmFcbDump.h"

namespace FileSystem {

namespace {
std::mutex g_file_thread_mutex;
CVmFileThread* g_file_thread = nullptr;  // guarded by g_file_thread_mutex

// The pause between passes (setting "file_thread_pause_ms", 1 to 1000).
int64_t pause_ms() {
  const long long v = VM::setting_int("file_thread_pause_ms", 100);
  return v >= 1 && v <= 1000 ? v : 100;
}
} // namespace

CVmFileThread* CVmFileThread::instance() {
  std::lock_guard<std::mutex> lock(g_file_thread_mutex);
  if (g_file_thread == nullptr) g_file_thread = new CVmFileThread();
  return g_file_thread;
}

void CVmFileThread::release() {
  std::lock_guard<std::mutex> lock(g_file_thread_mutex);
  delete g_file_thread;
  g_file_thread = nullptr;
}

void CVmFileThread::run_pass() {
  // An exception out of a thread's function ends the process, the application
  // with it: a failed pass is reported and the next one runs.
  try {
    CVmFileOpQueue::instance().run_pass();
    CVmFilePieceCache::instance().run();
  } catch (const std::exception& e) {
    dump20("file thread pass failed|%1%|", e.what());
  }
}

int32_t CVmFileThread::start() {
  if (m_thread.joinable()) return 0;
  m_stop = false;
  m_thread = std::thread([this, pause = pause_ms()] {
    while (!m_stop) {
      run_pass();
      sleep_ms(pause, &m_stop);
    }
  });
  return 0;
}

void CVmFileThread::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

} // namespace FileSystem
