#include "kernel/netasio/CVmNetworkStatusIndicator.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <exception>
#include <memory>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpNetworkStatus = 24;
constexpr int kLogRestart = 223;

std::mutex g_mutex;
// Shared so that a caller of the free set_network_status (the UI connection,
// the UDP handler's I/O thread) keeps the indicator alive across a stop()
// running at the same time; stop() only drops the singleton's reference.
std::shared_ptr<CVmNetworkStatusIndicator>
    g_network_status_indicator_instance; // guarded by g_mutex

std::string dotted(uint32_t network_order) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = network_order;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}
} // namespace

std::shared_ptr<CVmNetworkStatusIndicator> CVmNetworkStatusIndicator::shared_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_network_status_indicator_instance) {
    g_network_status_indicator_instance = std::shared_ptr<CVmNetworkStatusIndicator>(
        new CVmNetworkStatusIndicator(), [](CVmNetworkStatusIndicator* p) { delete p; });
  }
  return g_network_status_indicator_instance;
}

CVmNetworkStatusIndicator* CVmNetworkStatusIndicator::instance() { return shared_instance().get(); }

void CVmNetworkStatusIndicator::stop() {
  std::shared_ptr<CVmNetworkStatusIndicator> indicator;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    indicator = g_network_status_indicator_instance;
  }
  if (!indicator) return;
  // Joined outside g_mutex: an observer told from the poll thread may ask
  // for instance(). Once ended, the indicator tells nobody anything and
  // restarts no handler, so a late set_network_status holding it is inert.
  indicator->end_thread();
  std::lock_guard<std::mutex> lock(g_mutex);
  // The factory goes with the indicator, so no handler keeps a pointer to
  // the subject that is deleted with it.
  CVmUdpHandlerFactory::destroy_instance();
  if (g_network_status_indicator_instance == indicator) g_network_status_indicator_instance.reset();
}

CVmNetworkStatusIndicator::CVmNetworkStatusIndicator() {
  const CVpGlobalInfo& info = global_info();
  m_local_address = info.local_ip();
  m_udp_port = htons(info.listen_port());
}

CVmNetworkStatusIndicator::~CVmNetworkStatusIndicator() { end_thread(); }

void CVmNetworkStatusIndicator::end_thread() {
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
}

void CVmNetworkStatusIndicator::add_observer(CVmNsiObserver* observer) { m_observers.add(observer); }

void CVmNetworkStatusIndicator::remove_observer(CVmNsiObserver* observer) { m_observers.remove(observer); }

int CVmNetworkStatusIndicator::attach_udp_observer(CVmObserver* observer) {
  return observer != nullptr ? observer->attach(&m_subject) : -1;
}

void CVmNetworkStatusIndicator::set_address_source(address_source source) {
  std::lock_guard lock(m_mutex);
  m_address_source = std::move(source);
}

void CVmNetworkStatusIndicator::set_reachability_probe(reachability_probe probe) {
  std::lock_guard lock(m_mutex);
  m_probe = std::move(probe);
}

void CVmNetworkStatusIndicator::set_report_sink(report_sink sink) {
  std::lock_guard lock(m_mutex);
  m_report = std::move(sink);
}

void CVmNetworkStatusIndicator::start() {
  {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) return;
    open_handler_locked();
  }
  m_stopping = false;
  m_thread = std::thread([this] { thread_main(); });
}

void CVmNetworkStatusIndicator::thread_main() {
  while (!m_stopping) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      run_pass();
    } catch (const std::exception& e) {
      if (dump_enabled(kDumpNetworkStatus))
        dump_write(kDumpNetworkStatus, VM::format("|poll failed|what=%1%|", e.what()));
    } catch (...) {
      if (dump_enabled(kDumpNetworkStatus)) dump_write(kDumpNetworkStatus, "|poll failed|");
    }
    for (int64_t waited = 0; waited < kPollPeriodMs && !m_stopping; waited += kStopCheckMs)
      sleep_ms(kStopCheckMs, &m_stopping);
  }
}

void CVmNetworkStatusIndicator::run_pass() {
  int32_t change = -1;
  {
    std::lock_guard lock(m_mutex);
    const int32_t status = m_status.load();
    if (status == 1 || status == 2) {
      change = check_local_address();
    } else if (status == 0) {
      probe();
      if (m_cell > 0) {
        report_change(0, 1);
        m_status = 1;
        change = 1;
      }
    }
    if (m_restart_requested) restart_locked();
  }
  // Told without m_mutex: an observer may ask get_local_address while
  // another thread holds its own lock and waits for ours.
  if (change >= 0) tell(change);
}

int32_t CVmNetworkStatusIndicator::check_local_address() {
  const uint32_t current = m_address_source ? m_address_source() : global_info().local_ip();
  if (current == m_local_address) return -1;
  m_local_address = current;
  restart_locked();
  probe();
  if (m_cell > 0) return 3;
  m_status = 0;
  return 0;
}

void CVmNetworkStatusIndicator::probe() {
  // A reading without a usable route counts as no network: the cell must
  // not keep saying "reachable" after the route went away.
  const reachability r = m_probe ? m_probe() : probe_interfaces();
  m_cell = r == reachability::usable ? 1 : 0;
}

CVmNetworkStatusIndicator::reachability CVmNetworkStatusIndicator::probe_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return reachability::failed;
  reachability result = reachability::unusable;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = it->ifa_flags;
    if ((flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0) {
      result = reachability::usable;
      break;
    }
  }
  ::freeifaddrs(list);
  return result;
}

int CVmNetworkStatusIndicator::restart_udp_handler() {
  std::lock_guard lock(m_mutex);
  return restart_locked();
}

int CVmNetworkStatusIndicator::restart_locked() {
  m_restart_requested = false;
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  factory->take_subject();
  factory->remove_handler();
  open_handler_locked();
  if (dump_enabled(kDumpNetworkStatus)) {
    dump_write(kDumpNetworkStatus, VM::format("restart_handler_success|ip=%1%|port=%2%|", dotted(m_local_address),
                                              ntohs(m_udp_port)));
  }
  if (log_enabled(kLogRestart)) log_write(kLogRestart, VM::format("%1%|%2%", m_local_address, ntohs(m_udp_port)));
  return 0;
}

void CVmNetworkStatusIndicator::open_handler_locked() {
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = m_udp_port;
  address.sin_addr.s_addr = m_local_address;
  int bound = factory->open(address);
  if (bound != 0 && m_local_address != INADDR_ANY) {
    // Every port tried is taken on the given address (other kernels of this
    // host hold them): the system picks a port on the same address. A socket
    // on every address would answer peers from whichever address the route
    // picks, not the one they reached it at (nor the one the NAT detector
    // saw), and they would drop every answer.
    address.sin_port = 0;
    address.sin_addr.s_addr = m_local_address;
    bound = factory->open(address);
  }
  if (bound != 0 && m_local_address != INADDR_ANY) {
    // The address the application gave is not one of this host's: the port
    // is still served, on every address.
    address.sin_port = m_udp_port;
    address.sin_addr.s_addr = INADDR_ANY;
    bound = factory->open(address);
  }
  if (bound != 0) {
    // Every port tried is taken: the system picks one, so the port the
    // kernel announces is always one it listens on.
    address.sin_port = 0;
    bound = factory->open(address);
  }
  if (bound == 0) m_udp_port = address.sin_port;
  m_subject.register_with_handler();
  global_info().set_udp_port(ntohs(m_udp_port));
}

int CVmNetworkStatusIndicator::set_network_status(int32_t value) {
  if (value == kRestartRequest) {
    m_restart_requested = true;
    return 0;
  }
  const int32_t mapped = value >= 0 && value <= 2 ? 2 : 0;
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    const int32_t old_status = m_status.load();
    if (mapped != old_status) {
      report_change(old_status, mapped);
      m_status = mapped;
      changed = true;
    }
  }
  if (changed) tell(mapped);
  return 0;
}

void CVmNetworkStatusIndicator::report_change(int32_t old_status, int32_t new_status) {
  if (dump_enabled(kDumpNetworkStatus)) {
    dump_write(kDumpNetworkStatus,
               VM::format("network status changed|olds=%1%|news=%2%|", old_status, new_status));
  }
  const std::string record = VM::format("dt=nsi&olds=%1%&news=%2%", old_status, new_status);
  if (m_report) {
    m_report(record);
  } else {
    report_record(record.c_str());
  }
}

void CVmNetworkStatusIndicator::tell(int32_t value) {
  if (!m_stopping) m_observers.notify(value);
}

int CVmNetworkStatusIndicator::open_udp_handler(sockaddr_in& address) {
  std::lock_guard lock(m_mutex);
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  factory->take_subject();
  factory->open(address);
  m_subject.register_with_handler();
  m_local_address = address.sin_addr.s_addr;
  m_udp_port = address.sin_port;
  return 0;
}

int CVmNetworkStatusIndicator::get_local_address(uint32_t& address, uint16_t& port) const {
  std::lock_guard lock(m_mutex);
  address = m_local_address;
  port = m_udp_port;
  return 0;
}

int set_network_status(int32_t value) {
  return CVmNetworkStatusIndicator::shared_instance()->set_network_status(value);
}

int check_network_status() {
  CVmNetworkStatusIndicator::instance();
  return 0;
}
