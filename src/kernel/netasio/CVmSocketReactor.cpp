#include "kernel/netasio/CVmSocketReactor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNetworkActivity.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// The reactor whose callbacks this thread is running now, if any.
thread_local CVmSocketReactor* t_dispatching = nullptr;

// Log ids: periodic traffic figures, and the time between two ticks.
constexpr int kLogTraffic = 526;
constexpr int kLogStall = 528;
// Debug-dump category of the network status and UDP handler.
constexpr int kDumpTransport = 27;
// The first stall check falls this long after the first tick.
constexpr int64_t kFirstStallCheckMs = 50;

std::mutex g_socket_reactor_mutex;
CVmSocketReactor* g_instance = nullptr; // released only by stop()

void report_failure(const char* what) {
  if (dump_enabled(kDumpTransport)) {
    dump_write(kDumpTransport, VM::format("|reactor callback failed|what=%1%|", what));
  }
}

short poll_events_of(uint32_t event) {
  switch (static_cast<reactor_event>(event)) {
  case reactor_event::readable:
    return POLLIN;
  case reactor_event::writable:
    return POLLOUT;
  case reactor_event::error:
    return 0; // POLLERR is always reported
  }
  return 0;
}

bool fired(short revents, uint32_t event) {
  switch (static_cast<reactor_event>(event)) {
  case reactor_event::readable:
    return (revents & (POLLIN | POLLHUP)) != 0;
  case reactor_event::writable:
    return (revents & POLLOUT) != 0;
  case reactor_event::error:
    return (revents & (POLLERR | POLLNVAL)) != 0;
  }
  return false;
}

} // namespace

CVmSocketReactor* CVmSocketReactor::instance() {
  std::lock_guard<std::mutex> lock(g_socket_reactor_mutex);
  if (g_instance == nullptr) g_instance = new CVmSocketReactor();
  return g_instance;
}

void CVmSocketReactor::with_existing(const std::function<void(CVmSocketReactor&)>& action) {
  std::lock_guard<std::mutex> lock(g_socket_reactor_mutex);
  if (g_instance != nullptr) {
    action(*g_instance);
  }
}

CVmSocketReactor* CVmSocketReactor::dispatching() { return t_dispatching; }

void CVmSocketReactor::stop() {
  CVmSocketReactor* reactor = nullptr;
  {
    // Taken out first so that callbacks running during the join, which may
    // look for the reactor, find none instead of waiting for this lock.
    std::lock_guard<std::mutex> lock(g_socket_reactor_mutex);
    reactor = g_instance;
    g_instance = nullptr;
  }
  delete reactor;
}

namespace {
int64_t busy_pause_setting() {
  const long long v = VM::setting_int("reactor_busy_pause_ms", CVmSocketReactor::kBusyPauseMs);
  return v >= 1 && v <= CVmSocketReactor::kQuietBusyPauseMs ? static_cast<int64_t>(v)
                                                            : CVmSocketReactor::kBusyPauseMs;
}
} // namespace

CVmSocketReactor::CVmSocketReactor()
    : m_wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_busy_pause_ms(busy_pause_setting()) {}

CVmSocketReactor::~CVmSocketReactor() {
  m_stop = true;
  wake();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void CVmSocketReactor::start_thread() {
  std::lock_guard lock(m_dispatch_mutex);
  if (m_thread.joinable()) {
    return;
  }
  m_stop = false;
  m_thread = std::thread([this] { thread_main(); });
}

void CVmSocketReactor::thread_main() {
  while (!m_stop) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      run_pass(kWaitTimeoutMs);
    } catch (const std::exception& e) {
      report_failure(e.what());
    } catch (...) {
      report_failure("unknown");
    }
  }
}

void CVmSocketReactor::wake() {
  if (m_wake_fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wake_fd.get(), &one, sizeof one);
  }
}

void CVmSocketReactor::add_event_handler(int fd, reactor_event event, callback on_event) {
  {
    std::lock_guard lock(m_handlers_mutex);
    m_handlers[{fd, static_cast<uint32_t>(event)}] = std::move(on_event);
  }
  wake();
}

void CVmSocketReactor::remove_event_handler(int fd, reactor_event event) {
  std::lock_guard dispatch(m_dispatch_mutex);
  std::lock_guard lock(m_handlers_mutex);
  m_handlers.erase({fd, static_cast<uint32_t>(event)});
}

bool CVmSocketReactor::has_event_handler(int fd, reactor_event event) const {
  std::lock_guard lock(m_handlers_mutex);
  return m_handlers.contains({fd, static_cast<uint32_t>(event)});
}

void CVmSocketReactor::registered_keys(std::vector<std::pair<int, uint32_t>>& keys) const {
  keys.clear();
  std::lock_guard lock(m_handlers_mutex);
  for (const auto& [key, unused] : m_handlers) keys.push_back(key);
}

void CVmSocketReactor::poll_due(const std::vector<std::pair<int, uint32_t>>& keys, int wait_ms,
                                std::vector<std::pair<int, uint32_t>>& due) {
  due.clear();
  // The calling thread's own, reused from pass to pass.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  for (const auto& [fd, event] : keys) {
    if (fds.empty() || fds.back().fd != fd) {
      fds.push_back(pollfd{fd, 0, 0});
    }
    fds.back().events = static_cast<short>(fds.back().events | poll_events_of(event));
  }
  const size_t socket_count = fds.size();
  if (m_wake_fd) {
    fds.push_back(pollfd{m_wake_fd.get(), POLLIN, 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), wait_ms);
  if (m_wake_fd && (fds.back().revents & POLLIN) != 0) {
    uint64_t drained = 0;
    [[maybe_unused]] ssize_t read_bytes = ::read(m_wake_fd.get(), &drained, sizeof drained);
  }
  if (ready > 0) {
    for (size_t k = 0; k < socket_count; ++k) {
      if (fds[k].revents == 0) {
        continue;
      }
      for (const auto& key : keys) {
        if (key.first == fds[k].fd && fired(fds[k].revents, key.second)) {
          due.push_back(key);
        }
      }
    }
  }
}

int CVmSocketReactor::run_pass(int timeout_ms) {
  // The calling thread's own lists, reused from pass to pass: a pass that
  // paces nothing runs thousands of times a second.
  thread_local std::vector<std::pair<int, uint32_t>> keys;
  thread_local std::vector<std::pair<int, uint32_t>> due;
  registered_keys(keys);
  if (keys.empty()) {
    on_idle();
    // Then the pause of a loop with nothing to wait on: the pass's wait.
    sleep_ms(timeout_ms, &m_stop);
    return 0;
  }
  poll_due(keys, timeout_ms, due);
  if (due.empty()) {
    return 0;
  }
  // The pause comes between the look at readiness and the dispatch of what
  // that look found.
  on_busy();
  // Moved out while the callbacks run (one could run a nested pass on this
  // thread), moved back after for its room.
  std::vector<std::pair<int, uint32_t>> ready = std::move(due);
  int dispatched = 0;
  std::lock_guard dispatch(m_dispatch_mutex);
  CVmSocketReactor* const outer = std::exchange(t_dispatching, this);
  for (const auto& key : ready) {
    callback call;
    {
      std::lock_guard lock(m_handlers_mutex);
      auto found = m_handlers.find(key);
      if (found == m_handlers.end()) {
        continue; // removed while this pass waited
      }
      call = found->second;
    }
    // A handler that throws would end the reactor's thread and so the process,
    // the application with it: it is reported and the other handlers of the
    // pass still run.
    try {
      call();
    } catch (const std::exception& e) {
      report_failure(e.what());
    } catch (...) {
      report_failure("unknown");
    }
    ++dispatched;
  }
  t_dispatching = outer;
  ready.clear();
  due = std::move(ready);
  return dispatched;
}

void CVmSocketReactor::tick() {
  const int64_t now = now_ms();
  if (!m_ticked) {
    m_ticked = true;
    m_next_report = now;
    m_next_stall_check = now + kFirstStallCheckMs;
  }
  if (now > m_next_report) {
    if (log_enabled(kLogTraffic)) {
      const transport_traffic& t = traffic();
      log_write(kLogTraffic, VM::format("%1%|%2%|%3%|%4%", t.tcp_sent.load(), t.tcp_received.load(),
                                        t.udp_sent.load(), t.udp_received.load()));
    }
    m_next_report = now + kReportPeriodMs;
  }
  if (now > m_next_stall_check && log_enabled(kLogStall)) {
    log_write(kLogStall, VM::format("%1%", now - m_next_stall_check + kStallThresholdMs));
  }
  m_next_stall_check = now + kStallThresholdMs;
}

int64_t CVmSocketReactor::on_busy() {
  tick();
  const int64_t pause =
      socket_activity_elapsed_ms() > kQuietAfterMs ? kQuietBusyPauseMs : busy_pause_ms();
  sleep_ms(pause);
  return pause;
}

void CVmSocketReactor::on_idle() {
  tick();
  sleep_ms(kIdlePauseMs, &m_stop);
}

transport_traffic& CVmSocketReactor::traffic() {
  static transport_traffic counters;
  return counters;
}

void CVmSocketReactor::restart_socket_activity() { VM::socket_activity_timer().restart(); }

void CVmSocketReactor::restart_network_activity() { VM::network_activity_timer().restart(); }

int64_t CVmSocketReactor::socket_activity_elapsed_ms() {
  return VM::socket_activity_timer().elapsed_ms();
}
