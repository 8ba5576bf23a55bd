#pragma once
// The kernel started in the test process against the local stand-ins
// (vmtestbed): $HOME points at a fresh folder, the endpoint settings at the
// testbed, and the kernel clock is a manual one that only the test moves.
//
// A kernel starts once per process, so each case needs a process of its own:
// ctest runs every case separately; a case that finds the kernel started by an
// earlier case of the same run skips itself.
//
// Real-time waits are bounded and only cover a child process starting and
// network transfers finishing; every kernel timer runs on the manual clock.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/start/VmKernel.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace kernel_testbed {

// Set by the first case of this process.
inline bool g_kernel_used = false;

inline constexpr uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
inline constexpr const char* kMacHex = "0A1B2C3D4E5F";
inline constexpr const char* kUiVersion = "5.2.0";
inline constexpr const char* kBundle = "com.velmorin.ipad";

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Waits in real time for something another thread or process does (a network
// transfer); false after `bound`.
inline bool poll_until(const std::function<bool()>& cond,
                       std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

class KernelTestbedTest : public testing::Test {
protected:
  void SetUp() override {
    if (g_kernel_used) GTEST_SKIP() << "the kernel starts once per process; run this case alone";
    g_kernel_used = true;

    m_root = std::make_unique<VM::VmTempDir>("vmktb.");
    m_home = m_root->path() / "home";
    std::filesystem::create_directories(documents());
    ::setenv("HOME", m_home.c_str(), 1);

    // Kernel threads sleep on this clock until the process ends.
    m_clock = new VM::ManualClock(VM::ManualClock::Mode::kBlocking);
    VM::set_clock(m_clock);
  }

  // Starts vmtestbed and points the kernel's endpoints at it.
  // REQUIRES: before start_kernel().
  void start_testbed(VM::VmTestbedOptions options = {}) {
    m_testbed = std::make_unique<VM::VmTestbed>(std::move(options));
    ASSERT_TRUE(VM::settings_load_file(m_testbed->settings_path().string()));
  }

  VM::VmTestbed& testbed() { return *m_testbed; }

  // The kernel home directory.
  std::filesystem::path documents() const { return m_home / "Documents"; }
  std::string read_home(const std::string& name) const { return read_file(documents() / name); }
  void write_home(const std::string& name, const std::string& text) const {
    write_file(documents() / name, text);
  }
  bool home_has(const std::string& name) const {
    return std::filesystem::exists(documents() / name);
  }
  // Names in the kernel home directory starting with `prefix`.
  std::vector<std::string> home_entries(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(documents())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Starts the kernel from a fixed start record; returns what it printed.
  std::string start_kernel() {
    CVmStartRecord record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.mac, kMac, sizeof(kMac));
    std::strncpy(record.ui_version, kUiVersion, sizeof(record.ui_version) - 1);
    record.client_type = 198;
    record.local_ip = inet_addr("192.168.1.20");
    std::strncpy(record.bundle_name, kBundle, sizeof(record.bundle_name) - 1);
    testing::internal::CaptureStdout();
    const int32_t rc = kernel_start(&record);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    return out;
  }

  // Moves the kernel clock on by one 100 ms step and waits until every thread
  // that slept on it before has done the work of the step and sleeps again,
  // so that the clock never runs ahead of the kernel's periodic threads. A
  // thread that stays busy (a blocking network call) is waited for briefly.
  void step_clock() {
    const int sleepers = m_clock->sleepers();
    m_clock->advance(kStepMs);
    m_clock->wait_for_sleepers(sleepers, 1000);
  }

  // Steps the kernel clock until `cond` holds; false when it does not within a
  // generous real-time bound (a hung kernel thread).
  bool advance_until(const std::function<bool()>& cond) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      step_clock();
    }
    return true;
  }

  // Steps the kernel clock on by `ms`, so every periodic thread sees each of
  // its passes.
  void advance_by(int64_t ms) {
    for (int64_t done = 0; done < ms; done += kStepMs)
      step_clock();
  }

  static constexpr int64_t kStepMs = 100;

  std::unique_ptr<VM::VmTempDir> m_root;
  std::filesystem::path m_home;
  VM::ManualClock* m_clock = nullptr; // never freed: kernel threads sleep on it
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

} // namespace kernel_testbed
