#include "kernel/natdetector/CVmNatDetectorThread.h"

#include <exception>

#include "foundation/VmClock.h"
#include "kernel/natdetector/CVmNatDetectorContext.h"
#include "kernel/natdetector/CVmNatDetectorTaskManager.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kNatDetectorThreadDumpCategory = 5;
} // namespace

CVmNatDetectorThread::CVmNatDetectorThread() = default;

CVmNatDetectorThread::~CVmNatDetectorThread() { stop(); }

void CVmNatDetectorThread::prepare() {
  std::lock_guard<std::mutex> life(m_lifecycle_mutex);
  prepare_locked();
}

void CVmNatDetectorThread::prepare_locked() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_manager) return;
  }
  // Built without m_mutex: set_context takes the manager's lock and asks the
  // network-status indicator for the local address, while the NAT thread
  // (of an earlier start) and the peer-tracker login hold the manager's lock
  // and then read get_nat_info, which takes m_mutex.
  auto manager =
      std::make_unique<CVmNatDetectorTaskManager>(NatDetector::CVmNatResponseAnalyzer::instance());
  auto context = std::make_unique<CVmNatDetectorContext>(manager.get());
  manager->set_context(context.get());
  manager->initialize();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_manager = std::move(manager);
  m_context = std::move(context);
}

void CVmNatDetectorThread::start() {
  std::lock_guard<std::mutex> life(m_lifecycle_mutex);
  prepare_locked();
  if (m_thread.joinable()) return;
  m_stop.store(false);
  m_thread = std::thread([this] { (*this)(); });
}

void CVmNatDetectorThread::operator()() {
  while (!m_stop.load()) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      if (run_pass() == -1) break;
    } catch (const std::exception& e) {
      if (dump_enabled(kNatDetectorThreadDumpCategory))
        dump_write(kNatDetectorThreadDumpCategory, std::string("Pass failed|") + e.what() + "|");
    } catch (...) {
      if (dump_enabled(kNatDetectorThreadDumpCategory))
        dump_write(kNatDetectorThreadDumpCategory, "Pass failed|");
    }
    sleep_ms(kPassIntervalMs, &m_stop);
  }
}

int CVmNatDetectorThread::run_pass() {
  CVmNatDetectorTaskManager* manager = m_manager.get();
  return manager != nullptr ? manager->run_once() : -1;
}

void CVmNatDetectorThread::stop() {
  std::lock_guard<std::mutex> life(m_lifecycle_mutex);
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  std::unique_ptr<CVmNatDetectorContext> context;
  std::unique_ptr<CVmNatDetectorTaskManager> manager;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_context) m_stopped_record = m_context->get_nat_addr();
    context = std::move(m_context);
    manager = std::move(m_manager);
  }
  // Deleted without m_mutex: the context leaves the indicator's observers
  // (waiting for a notification in flight, which takes the manager's lock).
  // Context first: no notification can reach the manager deleted next.
  context.reset();
  manager.reset();
}

VM::nataddr CVmNatDetectorThread::get_nat_info() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_context ? m_context->get_nat_addr() : m_stopped_record;
}

void CVmNatDetectorThread::align(uint16_t port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t type = m_context ? m_context->get_nat_addr().type() : m_stopped_record.type();
  if (type != VM::nt_symmetric_positive && type != VM::nt_symmetric_negative) return;
  if (m_context) {
    m_context->align(port);
  } else {
    m_stopped_record.set_public_port(port);
  }
}

bool CVmNatDetectorThread::is_detected() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_manager ? m_manager->is_detected() : false;
}

void CVmNatDetectorThread::set_extra(uint64_t extra) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_context) {
    m_context->set_extra(extra);
  } else {
    m_stopped_record.set_extra(extra);
  }
}

bool CVmNatDetectorThread::has_extra() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_context ? m_context->has_extra() : m_stopped_record.get_extra() != 0;
}

void CVmNatDetectorThread::set_peer_address(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Straight to the manager (which hands it to the analyzer, under the
  // analyzer's lock only): through the context it would take the context's
  // manager lock, which a status notification holds while it waits for the
  // task manager's lock, whose holder (a pass) may be waiting for m_mutex.
  if (m_manager) m_manager->set_peer_address(address, port);
}
