#include "kernel/fcb/CVmMp4ParserThread.h"

#include <mutex>

namespace FileSystem {

namespace {
std::mutex g_mutex;
CVmMp4ParserThread* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmMp4ParserThread* CVmMp4ParserThread::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmMp4ParserThread();
  return g_instance;
}

int32_t CVmMp4ParserThread::start() { return 0; }

void CVmMp4ParserThread::stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

} // namespace FileSystem
