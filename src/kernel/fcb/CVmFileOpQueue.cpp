/*
 * Runs posted file operations pass after pass until each one answers 0 or throws. The factory
 * builds an operation and routes it: the two MP4 types go to the parser thread, the others to this
 * queue.
 */
#include "kernel/fcb/CVmFileOpQueue.h"

#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/VmFcbDump.h"

namespace FileSystem {

namespace {
std::mutex g_op_queue_mutex;
CVmFileOpQueue* g_op_queue = nullptr;  // guarded by g_op_queue_mutex
} // namespace

// The mutex guards the pointer only, not the use of the returned reference, which must not be kept
// past release().
CVmFileOpQueue& CVmFileOpQueue::instance() {
  std::lock_guard<std::mutex> lock(g_op_queue_mutex);
  if (g_op_queue == nullptr) g_op_queue = new CVmFileOpQueue();
  return *g_op_queue;
}

void CVmFileOpQueue::release() {
  std::lock_guard<std::mutex> lock(g_op_queue_mutex);
  delete g_op_queue;
  g_op_queue = nullptr;
}

int32_t CVmFileOpQueue::push(std::unique_ptr<CVmFileOp> op) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_incoming.push_back(std::move(op));
  return 0;
}

size_t CVmFileOpQueue::size() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_incoming.size() + m_work.size();
}

int32_t CVmFileOpQueue::run_pass() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Operations that asked to run again stay ahead of newly posted ones. One posted during the
    // pass waits for the next.
    m_work.splice(m_work.end(), m_incoming);
  }
  int32_t finished = 0;
  for (auto it = m_work.begin(); it != m_work.end();) {
    // Stays 0 when execute() throws, so the operation is erased below and counted as finished.
    int32_t again = 0;
    // An operation that throws (a failed allocation, a file library error)
    // would end the file thread and so the process, the application with it: it
    // is dumped and dropped.
    try {
      again = (*it)->execute();
    } catch (const std::exception& e) {
      dump20("file operation failed|type=%1%|%2%|", (*it)->get_type(), e.what());
    }
    if (again != 0) {
      ++it;
    } else {
      it = m_work.erase(it);
      ++finished;
    }
  }
  return finished;
}

CVmFileOpFactory& CVmFileOpFactory::instance() {
  static CVmFileOpFactory factory;
  return factory;
}

int32_t CVmFileOpFactory::create_operation(int32_t type,
                                           std::unique_ptr<CVmFileOpConfiguration> config) {
  std::unique_ptr<CVmFileOp> op = make_file_op(type, std::move(config));
  // Null also when the configuration was null; the caller cannot tell this from success.
  if (!op) return 0;
  dump20("Create Operation|type=%1%|", type);
  if (type == kOpMp4Parse || type == kOpSetPositionByTime)
    CVmMp4ParserThread::instance()->push_op(std::move(op));
  else
    CVmFileOpQueue::instance().push(std::move(op));
  return 0;
}

} // namespace FileSystem
