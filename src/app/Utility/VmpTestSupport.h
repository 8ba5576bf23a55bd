/*
 * Gives each test its own files and replaces the process-wide services with ones the test
 * controls. ContextTest ties the parts together: it builds a temporary home, opens defaults inside
 * it, installs a manual clock and a fake request runner, and undoes the installations when it
 * ends. Code under test sends requests through VmpWebApiPort; the fake records them, and nothing
 * completes until the test answers. Because the installed services are shared by the whole
 * process, two such contexts must not be alive at once.
 */
#pragma once
// Test support for the application utilities: a fresh application home (and
// shared root) per test, removed afterwards, and a shell runner.

#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/AppHome.h"
#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vmp_test {

// Owns one temporary directory and points the application and shared roots at subdirectories of
// it. The roots are not set back on destruction, so paths are meaningful only while the object
// lives.
class TempHome {
public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmp-home-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer; m_path takes
    // the finished name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    platform::foundation::AppHome::set_root(m_path + "/app");
    platform::foundation::AppHome::set_shared_root(m_path + "/shared");
  }
  ~TempHome() {
    std::error_code ec;
    // The error-code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(m_path, ec);
  }
  // A copy would remove the directory while the other object still used it.
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

// Creates missing parent directories, since TempHome makes only its top one, and replaces an
// existing file.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A missing file reads as an empty string, the same as an empty file.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Output of a shell command; `status` (optional) gets its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  const int rc = ::pclose(pipe);
  // A command ended by a signal has no exit status and gives -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A fake web-API road: records every request; the test answers them.
class FakeWebApi {
public:
  // Keeps the completion beside its request, so a test can answer late, out of order, or twice as
  // for a stale cached answer.
  struct Call {
    VmpApiRequest request;
    VmpWebApiPort::Completion completion;
  };
  // The runner captures `this`, so it must be uninstalled before the fake is destroyed;
  // ContextTest does so in its destructor.
  void install() {
    VmpWebApiPort::installRunner([this](VmpApiRequest request, VmpWebApiPort::Completion completion) {
      std::lock_guard lock(m_mutex);
      m_calls.push_back({std::move(request), std::move(completion)});
    });
  }
  size_t count() {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
  }
  Call call(size_t i) {
    std::lock_guard lock(m_mutex);
    return m_calls.at(i);
  }
  // Needs at least one recorded request. Returning a copy frees the mutex before answer() runs the
  // completion, which may send another request and so lock it again.
  Call last() {
    std::lock_guard lock(m_mutex);
    return m_calls.back();
  }
  // Answers the latest request.
  void answer(const VmpApiResult& result) { last().completion(result); }
  static VmpApiResult success(pf::Value returnObj, int dataSourceType = 2) {
    VmpApiResult r;
    r.returnType = 0;
    r.dataSourceType = dataSourceType;
    r.errorCode = 200;
    r.returnObj = std::move(returnObj);
    return r;
  }
  // A default result already has return type 1, failure.
  static VmpApiResult failure() { return VmpApiResult{}; }

private:
  std::mutex m_mutex;
  std::vector<Call> m_calls;
};

// A fresh home, user defaults, notification center, manual clock and fake
// web API for each test; the main run loop is bound to the test thread.
class ContextTest : public ::testing::Test {
protected:
  ContextTest()
      : m_defaults(std::make_unique<pf::UserDefaults>(m_home.file("defaults.plist"))),
        m_center(pf::NotificationCenter::create()) {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    platform::runloop::RunLoop::main().run_until_idle();
    VmpAppStores::useDefaults(m_defaults.get());
    VmpAppStores::useCenter(m_center.get());
    m_api.install();
    // Reads m_status at each query, so a test can change the network in the middle of a run.
    VmpWebApiPort::installNetworkStatusSource([this] { return m_status; });
  }
  ~ContextTest() override {
    // Queued work runs while the fakes are still installed; only then are they removed, before the
    // members they point to are destroyed.
    platform::runloop::RunLoop::main().run_until_idle();
    VmpWebApiPort::installRunner({});
    VmpWebApiPort::installNetworkStatusSource({});
    VmpWebApiPort::setIsAppAudit(false);
    VmpAppStores::useDefaults(nullptr);
    VmpAppStores::useCenter(nullptr);
  }
  // A new run over the same files.
  void restart_defaults() {
    // Detached first, because the assignment below destroys the object the stores were using.
    VmpAppStores::useDefaults(nullptr);
    m_defaults = std::make_unique<pf::UserDefaults>(m_home.file("defaults.plist"));
    VmpAppStores::useDefaults(m_defaults.get());
  }
  void pump() { platform::runloop::RunLoop::main().run_until_idle(); }

  TempHome m_home;
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
  std::unique_ptr<pf::UserDefaults> m_defaults;
  std::shared_ptr<pf::NotificationCenter> m_center;
  FakeWebApi m_api;
  // 1 is Wi-Fi, so tests start with it.
  std::int64_t m_status = 1;
};

} // namespace vmp_test
