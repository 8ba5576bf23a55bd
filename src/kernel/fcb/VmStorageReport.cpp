/*
 * Hands each report to its outputs in turn on the calling thread; only the sink step is
 * serialised.
 */
#include "kernel/fcb/VmStorageReport.h"

#include <cstdio>
#include <mutex>

#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace FileSystem {

namespace {
std::mutex g_sink_mutex;
std::function<void(const std::string&)> g_sink;  // guarded by g_sink_mutex
} // namespace

void storage_report(const std::string& text) {
  std::fprintf(stderr, "storage: %s\n", text.c_str());
  if (dump_enabled(8)) dump_write(8, "storage|" + text + "|");
  if (log_enabled(461)) log_write(461, text);
  // Held while the sink runs, so a sink must not call either function here.
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  if (g_sink) g_sink(text);
}

void set_storage_report_sink(std::function<void(const std::string&)> sink) {
  // Waits for a running sink call before replacing it.
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_sink = std::move(sink);
}

} // namespace FileSystem
