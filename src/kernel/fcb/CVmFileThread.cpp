#include "kernel/fcb/CVmFileThread.h"

#include <mutex>

namespace FileSystem {

namespace {
std::mutex g_mutex;
CVmFileThread* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmFileThread* CVmFileThread::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmFileThread();
  return g_instance;
}

int32_t CVmFileThread::start() { return 0; }

void CVmFileThread::stop() {}

} // namespace FileSystem
