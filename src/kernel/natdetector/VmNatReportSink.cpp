/*
 * Picks the destination of NAT statistics at each call: the installed sink, or the built-in one
 * that forwards to the two reporters.
 */
#include "kernel/natdetector/VmNatReportSink.h"

#include <atomic>

#include "kernel/tracker/VmHttpReporter.h"
#include "kernel/tracker/VmReporter.h"

namespace {

class reporter_sink : public nat_report_sink {
public:
  void record(const std::string& text) override { report_record(text.c_str()); }
  void http(const std::string& line) override { http_report(line); }
};

reporter_sink g_reporters;
std::atomic<nat_report_sink*> g_installed{nullptr};

} // namespace

nat_report_sink& nat_reports() {
  // Loaded once, so the null test and the dereference see the same pointer.
  nat_report_sink* sink = g_installed.load();
  return sink != nullptr ? *sink : g_reporters;
}

void nat_reports_install(nat_report_sink* sink) { g_installed.store(sink); }
