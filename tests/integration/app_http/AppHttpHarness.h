#pragma once
// A test's world for the HTTP client: a fresh app home, a fixtures folder
// served by vmtestbed, a callback queue, and bounded waits for work that
// happens on transfer threads (real I/O; nothing here sleeps).

#include "app/Utility/VmpHttpRequest.h"
#include "platform/AppHome.h"
#include "platform/Dispatch.h"
#include "platform/Reachability.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace app_http_test {

namespace fs = std::filesystem;

// How long a test waits for work on transfer threads before it gives up: a
// guard against hangs, far above what a loaded machine needs (each wait ends
// as soon as its event comes), below vmtestbed's longest wait.
constexpr std::chrono::seconds kGuard{30};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Polls `done` until it holds or `limit` passes (a guard against hangs only).
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = kGuard) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class Harness {
public:
  // `makeFixtures` fills the folder vmtestbed serves before it starts.
  explicit Harness(const std::function<void(const fs::path&)>& makeFixtures = {},
                   VM::VmTestbedOptions options = {})
      : m_dir("vm.apphttp.") {
    platform::foundation::AppHome::set_root((m_dir.path() / "home").string());
    // Failure codes depend on reachability; the build machine may have no default route.
    platform::foundation::Reachability::shared().set_forced_kind(platform::foundation::ConnectionKind::kWired);
    fs::create_directories(fixtures());
    if (makeFixtures) makeFixtures(fixtures());
    options.fixtures_dir = fixtures().string();
    m_testbed = std::make_unique<VM::VmTestbed>(options);
  }

  ~Harness() { platform::foundation::Reachability::shared().set_forced_kind(std::nullopt); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  fs::path dir() const { return m_dir.path(); }
  fs::path fixtures() const { return m_dir.path() / "fixtures"; }
  fs::path documents() const { return platform::foundation::AppHome::documents(); }
  VM::VmTestbed& testbed() { return *m_testbed; }
  const std::shared_ptr<platform::dispatch::Queue>& callbacks() const { return m_callbacks; }

  // Starts `request` on the callback queue; the future answers success.
  std::future<bool> start(const std::shared_ptr<VmpHttpRequest>& request) {
    auto done = std::make_shared<std::promise<bool>>();
    request->setFinished([done] { done->set_value(true); });
    request->setFailed([done] { done->set_value(false); });
    request->startAsynchronous(m_callbacks);
    return done->get_future();
  }

  // Waits in vmtestbed (no polling) until `count` requests "METHOD target"
  // starting with `request` have been hit by a fault; true once they have.
  bool waitFaulted(const std::string& request, int count = 1) {
    return m_testbed->wait_received("faults", "\t" + request, count, kGuard).size() >= static_cast<size_t>(count);
  }

  // Hits of the fault rule on `prefix` so far (-1 when there is none).
  int faultHits(const std::string& prefix) {
    const auto reply = m_testbed->control("GET", "/faults");
    const std::regex rule("\\{[^{}]*\"prefix\": \"" + prefix + "\"[^{}]*\\}");
    std::smatch m;
    if (!std::regex_search(reply.body, m, rule)) return -1;
    const std::string text = m.str();
    std::smatch h;
    if (!std::regex_search(text, h, std::regex("\"hits\": (\\d+)"))) return -1;
    return std::stoi(h[1]);
  }

private:
  VM::VmTempDir m_dir;
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::shared_ptr<platform::dispatch::Queue> m_callbacks = platform::dispatch::create_serial_queue("test.http.callbacks");
};

template <typename T>
bool ready(std::future<T>& f, std::chrono::seconds limit = kGuard) {
  return f.wait_for(limit) == std::future_status::ready;
}

} // namespace app_http_test
