#include "kernel/tracker/VmHttpReporter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/VmSettings.h"
#include "kernel/tracker/CHttpDataReporter.h"
#include "kernel/tracker/CReactor.h"

namespace {

constexpr uint16_t kDefaultHttpPort = 80;

class IHttpReporter {
public:
  virtual ~IHttpReporter() = default;
  virtual int Init() = 0;
  virtual void Stop() = 0;
  virtual void Report(const std::string& line) = 0;
};

// The reactor pointer is swapped out under m_mutex so that no caller queues
// into a reactor being destroyed.
class CHttpReporterImpl final : public IHttpReporter {
public:
  int Init() override {
    std::lock_guard lock(m_mutex);
    if (m_reactor == nullptr) m_reactor = new CReactor();
    return m_reactor->Start();
  }

  void Stop() override {
    CReactor* reactor = nullptr;
    {
      std::lock_guard lock(m_mutex);
      reactor = std::exchange(m_reactor, nullptr);
    }
    CReactor::Retire(reactor);
  }

  void Report(const std::string& line) override {
    // The server is read per line so that a changed setting takes effect.
    std::string host = VM::setting_string("stat_http_host");
    uint16_t port = kDefaultHttpPort;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      const long long parsed = std::atoll(host.c_str() + colon + 1);
      // Cut to 16 bits, a mistyped port (70000) would post the statistics
      // to another port of that host (4464), a service nobody named.
      if (parsed <= 0 || parsed > 65535) return;
      port = static_cast<uint16_t>(parsed);
      host.resize(colon);
    }
    if (host.empty()) return;
    std::lock_guard lock(m_mutex);
    if (m_reactor == nullptr) return;
    m_reactor->AddJob(new CHttpDataReporter(host, port, line, 0));
  }

private:
  std::mutex m_mutex;
  CReactor* m_reactor = nullptr; // guarded by m_mutex
};

std::atomic<IHttpReporter*> g_http_reporter_reporter{nullptr};
// Released reporters stay allocated: a caller that loaded the pointer just
// before it was cleared may still call into one (it then queues nothing).
std::mutex g_retired_mutex;
// The list lives for the process (never destroyed), so that its reporters
// stay reachable after static destruction too.
std::vector<IHttpReporter*>& retired() {
  static auto* list = new std::vector<IHttpReporter*>; // guarded by g_retired_mutex
  return *list;
}

} // namespace

void http_reporter_create() {
  IHttpReporter* expected = g_http_reporter_reporter.load();
  auto* reporter = new CHttpReporterImpl();
  if (reporter->Init() != 0 ||
      !g_http_reporter_reporter.compare_exchange_strong(expected, reporter)) {
    reporter->Stop();
    delete reporter;
  }
}

void http_reporter_release() {
  IHttpReporter* reporter = g_http_reporter_reporter.load();
  if (reporter == nullptr) return;
  reporter->Stop();
  g_http_reporter_reporter.compare_exchange_strong(reporter, nullptr);
  std::lock_guard lock(g_retired_mutex);
  retired().push_back(reporter);
}

void http_report(const std::string& line) {
  if (IHttpReporter* reporter = g_http_reporter_reporter.load()) reporter->Report(line);
}
