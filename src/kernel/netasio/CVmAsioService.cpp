#include "kernel/netasio/CVmAsioService.h"

#include <exception>

#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogServiceFailure = 525;
} // namespace

CVmAsioService& CVmAsioService::instance() {
  // Leaked on purpose: its thread outlives every handler.
  static CVmAsioService* service = new CVmAsioService();
  return *service;
}

CVmAsioService::CVmAsioService() : m_work(boost::asio::make_work_guard(m_io)) {
  std::thread thread([this] { thread_main(); });
  m_thread_id = thread.get_id();
  thread.detach();
}

void CVmAsioService::thread_main() {
  for (;;) {
    // An exception out of a handler leaves run(); out of the thread's function
    // it would end the process, the application with it: it is logged and the
    // service runs again.
    try {
      m_io.run();
      return;
    } catch (const std::exception& e) {
      if (log_enabled(kLogServiceFailure)) log_write(kLogServiceFailure, VM::format("io service|%1%", e.what()));
    } catch (...) {
      if (log_enabled(kLogServiceFailure)) log_write(kLogServiceFailure, "io service|");
    }
  }
}
