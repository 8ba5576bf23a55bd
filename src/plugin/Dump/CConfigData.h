#pragma once
// CConfigData: the kernel's configuration store. Kernel code reads and writes
// numbered items (VmConfig.h) or keys of the profile's section "participation"
// through it. An integer read may bind a caller's variable; whenever a
// downloaded update is merged into the profile, bound variables are refreshed
// from it.
//
// The store's thread (start()) first runs the update fetcher once, then every
// 500 ms checks its 15-second timer; when it has run out it merges the update
// file "temp_config.ini" of the kernel home directory (when its
// "common.revision" is newer than the profile's "revision") and saves the
// profile when it changed.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/VmTimer.h"

class CConfigData {
public:
  // The process's store, created on first use and never destroyed (its thread
  // runs for the life of the process).
  static CConfigData& instance();

  // A store of its own (tests). The kernel uses instance().
  CConfigData();
  // Stops and joins the thread, if one runs.
  ~CConfigData();
  CConfigData(const CConfigData&) = delete;
  CConfigData& operator=(const CConfigData&) = delete;

  // Integer under `key`; when `bind` is given and the key has no binding yet,
  // binds it (the first binding of a key stays). `bind` must outlive the
  // store's merges: bindings are never removed. Any thread.
  int get_int(const std::wstring& key, int def, std::atomic<int>* bind = nullptr);
  // Text under `key` (or `def`). String items are never bound. Any thread.
  std::wstring get_string(const std::wstring& key, const std::wstring& def);
  // Store through the profile; bound variables keep their value until the
  // next merge. Any thread.
  void set_int(const std::wstring& key, int value);
  void set_string(const std::wstring& key, const std::wstring& value);

  // Starts the store's thread if there is none; returns 0.
  int start();

  // What the store runs once per process on its thread (the update-file
  // download): when the thread begins, or on the first pass after the fetcher
  // is installed when that happens later.
  void set_update_fetcher(std::function<void()> fetcher);
  // Receives the merged value of "upload_log_priority"; log_set_level unless
  // replaced (tests).
  void set_log_level_sink(std::function<void(int)> sink);

  // One pass of the thread: sleeps 500 ms on the kernel clock (returns early
  // when stopping) and, when more than 15 s passed since the last merge,
  // merges and saves. True when it merged and saved. Thread of the store, or
  // tests that drive passes without one.
  bool run_pass();
  // Merges the update file into the profile when its revision is newer and
  // refreshes bound variables; true when it merged. Never throws.
  bool merge_pass();
  // Restarts the 15-second period (the thread does so when it begins).
  void restart_timer();

  // Path of the update file: kernel home directory + "/temp_config.ini".
  static std::string update_file_path();

private:
  void thread_main();
  void refresh_bindings();
  // Runs the fetcher once it is installed; store thread (or pass driver) only.
  void fetch_once();

  std::atomic<bool> m_stop{false};
  // Used by the store's thread (or the test driving passes) only.
  VM::timer m_timer;
  bool m_fetched = false;

  std::mutex m_thread_mutex; // guards m_thread, m_fetcher, m_level_sink
  std::unique_ptr<std::thread> m_thread;
  std::function<void()> m_fetcher;
  std::function<void(int)> m_level_sink;

  std::recursive_mutex m_bind_mutex; // guards m_bindings
  std::map<std::wstring, std::atomic<int>*> m_bindings;
};
