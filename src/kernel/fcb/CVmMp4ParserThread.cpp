/*
 * Runs posted file operations one after another on a single background thread. push_op appends to
 * m_incoming under the mutex and wakes loop, which calls run_pass; that moves the new operations
 * to m_work and executes them without holding the mutex, so posting is not held up by a long
 * operation. An operation that returns nonzero stays in m_work for the next pass, and any other is
 * erased.
 */
#include "kernel/fcb/CVmMp4ParserThread.h"

#include "foundation/VmClock.h"
#include "kernel/fcb/VmFcbDump.h"

namespace FileSystem {

namespace {
std::mutex g_parser_thread_mutex;
CVmMp4ParserThread* g_parser_thread = nullptr;  // guarded by g_parser_thread_mutex
} // namespace

CVmMp4ParserThread* CVmMp4ParserThread::instance() {
  std::lock_guard<std::mutex> lock(g_parser_thread_mutex);
  if (g_parser_thread == nullptr) g_parser_thread = new CVmMp4ParserThread();
  return g_parser_thread;
}

CVmMp4ParserThread::~CVmMp4ParserThread() {
  m_stop = true;
  {
    // The flag is set under the mutex so that the change cannot fall between loop's test of its
    // condition and its going to sleep, which would lose the wake-up and leave join waiting.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_signalled = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

int32_t CVmMp4ParserThread::start() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
  return 0;
}

void CVmMp4ParserThread::stop() {
  std::lock_guard<std::mutex> lock(g_parser_thread_mutex);
  delete g_parser_thread;
  g_parser_thread = nullptr;
}

void CVmMp4ParserThread::push_op(std::unique_ptr<CVmFileOp> op) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_incoming.push_back(std::move(op));
    m_signalled = true;
  }
  m_wake.notify_all();
}

void CVmMp4ParserThread::cancel(int32_t type) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto it = m_incoming.begin(); it != m_incoming.end(); ++it) {
    if ((*it)->get_type() == type) {
      m_incoming.erase(it);
      return;
    }
  }
}

size_t CVmMp4ParserThread::queued() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_incoming.size() + m_work.size();
}

void CVmMp4ParserThread::run_pass() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_work.splice(m_work.end(), m_incoming);
    // Cleared only when no work is left, so while operations ask to run again the wait in loop
    // returns at once and the sleep sets the pace. Sharing the lock with the splice keeps a post
    // made in between from being lost.
    if (m_work.empty()) m_signalled = false;
  }
  for (auto it = m_work.begin(); it != m_work.end();) {
    int32_t again = 0;
    // An operation that throws (a failed allocation) would end the parser
    // thread and so the process, the application with it: it is dumped and
    // dropped.
    try {
      again = (*it)->execute();
    } catch (const std::exception& e) {
      dump20("mp4 operation failed|type=%1%|%2%|", (*it)->get_type(), e.what());
    }
    it = again != 0 ? std::next(it) : m_work.erase(it);
  }
}

void CVmMp4ParserThread::loop() {
  while (!m_stop) {
    {
      std::unique_lock<std::recursive_mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_signalled || m_stop; });
    }
    if (m_stop) break;
    run_pass();
    sleep_ms(100, &m_stop);
  }
}

} // namespace FileSystem
