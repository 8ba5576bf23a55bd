/*
 * Sends statistics text to an installed sink or, without one, to the real reporters. The record
 * builders only format and cut their text, then take the same path as ready records, so a sink
 * sees them too. The sink is shared by all threads and is touched only under g_mutex.
 */
#include "kernel/Task/VmTaskReport.h"

#include <mutex>

#include "foundation/VmUtf.h"
#include "kernel/tracker/VmHttpReporter.h"
#include "kernel/tracker/VmReporter.h"

namespace {
std::mutex g_mutex;
task_report_sink g_sink; // guarded by g_mutex

bool to_sink(TaskReportChannel channel, const std::string& text) {
  // The lock is held while the sink runs, so once set_task_report_sink returns, no call into the
  // old sink is still going on. A sink must therefore not report or replace the sink itself: the
  // mutex is not recursive.
  std::lock_guard lock(g_mutex);
  if (!g_sink)
    return false;
  g_sink(channel, text);
  return true;
}
} // namespace

void task_report_record(const std::string& record) {
  if (!to_sink(TaskReportChannel::kUdp, record))
    report_record(record.c_str());
}

bool task_report_sunk(const std::string& record) {
  return to_sink(TaskReportChannel::kUdp, record);
}

void task_http_report(const std::string& line) {
  if (!to_sink(TaskReportChannel::kHttp, line))
    http_report(line);
}

void set_task_report_sink(task_report_sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

namespace {
void send_fetch_record(const char* type, uint32_t sip, const std::string& url, int32_t le,
                       int32_t wpt, int32_t spt) {
  std::string record = std::string("dt=") + type + "&sip=" + std::to_string(sip) + "&url=" + url +
                       "&le=" + std::to_string(le) + "&wpt=" + std::to_string(wpt) +
                       "&spt=" + std::to_string(spt);
  // The cut drops the end of the record, so an overlong URL costs the le, wpt and spt fields
  // first.
  if (record.size() > 1023)
    record.resize(1023);
  task_report_record(record);
}
} // namespace

void report_dtvmp(uint32_t sip, const std::string& url, int32_t le, int32_t wpt, int32_t spt) {
  send_fetch_record("dtvmp", sip, url, le, wpt, spt);
}

void report_dtjs(uint32_t sip, const std::string& url, int32_t le, int32_t wpt, int32_t spt) {
  send_fetch_record("dtjs", sip, url, le, wpt, spt);
}

void task_seed_fetch_record(int32_t kind, SeedFetchResult result, const std::wstring& url,
                            uint32_t server, int32_t wait_ms, int32_t spt) {
  if (kind == 0)
    report_dtvmp(server, wstring_to_string(url), static_cast<int32_t>(result), wait_ms, spt);
  else if (kind == 1)
    report_dtjs(server, wstring_to_string(url), static_cast<int32_t>(result), wait_ms, spt);
}

void task_url_error_record(int32_t type, const std::wstring& hash_text, const std::wstring& content) {
  std::string record = "dt=urlerr&type=" + std::to_string(type) + "&hash=" + wstring_to_string(hash_text) +
                       "&content=" + wstring_to_string(content);
  if (record.size() > 255)
    record.resize(255);
  task_report_record(record);
}
