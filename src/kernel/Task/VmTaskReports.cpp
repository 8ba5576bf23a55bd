#include "kernel/Task/VmTaskReports.h"

#include <mutex>

#include "kernel/common/VmUtf.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

std::mutex g_observer_mutex;
task_report_observer g_observer; // guarded by g_observer_mutex
login_command_sink g_login_sink;   // guarded by g_observer_mutex

void notify(report_channel channel, const std::string& text) {
  task_report_observer observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer)
    observer(channel, text);
}

void send_fetch(int32_t kind, uint32_t server, const std::wstring& url, int32_t result, int32_t wait_ms,
                int32_t spent) {
  if (kind == 0)
    report_dtvmp(server, wstring_to_string(url), result, wait_ms, spent);
  else
    report_dtjs(server, wstring_to_string(url), result, wait_ms, spent);
}

void log_403(const std::string& text) {
  if (log_enabled(403))
    log_write(403, text);
}

} // namespace

void set_task_report_observer(task_report_observer observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

void task_report_record(const std::string& text) {
  report_record(text.c_str());
  notify(report_channel::kUdp, text);
}

void task_http_report(const std::string& line) {
  // The HTTP reporter is not part of the kernel yet; the observer still sees
  // the line so that its content is pinned.
  notify(report_channel::kHttp, line);
}

std::string report_bounded(std::string text, size_t capacity) {
  if (capacity == 0)
    return {};
  if (text.size() > capacity - 1)
    text.resize(capacity - 1);
  return text;
}

// The NAT type that NAT detection last stored in the global information.
int32_t report_nat_type() { return static_cast<int32_t>(global_info().last_nat_type()); }

uint32_t report_public_ip() { return 0; }

void report_url_error(int32_t type, const std::wstring& hash_text, const std::wstring& content) {
  task_report_record(report_bounded(VM::format("dt=urlerr&type=%1%&hash=%2%&content=%3%", type,
                                               wstring_to_string(hash_text), wstring_to_string(content)),
                                    256));
}

void report_dtvmp(uint32_t server, const std::string& url, int32_t result, int32_t wait_ms, int32_t spent) {
  task_report_record(report_bounded(
      VM::format("dt=dtvmp&sip=%1%&url=%2%&le=%3%&wpt=%4%&spt=%5%", server, url, result, wait_ms, spent), 1024));
}

void report_dtjs(uint32_t server, const std::string& url, int32_t result, int32_t wait_ms, int32_t spent) {
  task_report_record(report_bounded(
      VM::format("dt=dtjs&sip=%1%&url=%2%&le=%3%&wpt=%4%&spt=%5%", server, url, result, wait_ms, spent), 1024));
}

void report_seed_fetch_ok(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server, double seconds,
                          const std::string&) {
  if (kind != 0 && kind != 1)
    return;
  log_403(kind == 0 ? "norel_vmp_ok" : "norel_json_ok");
  send_fetch(kind, server, url, 0, wait_ms, static_cast<int32_t>(seconds * 1000));
}

void report_seed_write_error(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                             double seconds, int32_t error, const std::string&) {
  if (kind != 0 && kind != 1)
    return;
  // The description's line keeps the metafile wording, without the value.
  log_403(kind == 0 ? VM::format("norel_vmp_write_smallfile_error|%1%", error)
                    : std::string("norel_vmp_write_smallfile_error"));
  send_fetch(kind, server, url, 3, wait_ms, static_cast<int32_t>(seconds * 1000));
}

void report_seed_check_fail(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                            double seconds, int32_t check_value, const std::string&) {
  if (kind != 0 && kind != 1)
    return;
  log_403(VM::format(kind == 0 ? "norel_vmp_cf|%1%|%2%" : "norel_json_cf|%1%|%2%", check_value, seconds));
  send_fetch(kind, server, url, 2, wait_ms, check_value);
}

void report_seed_timeout(int32_t kind, const std::wstring& url, uint32_t server, double seconds, int32_t wait_ms,
                         const std::string&) {
  if (kind != 0 && kind != 1)
    return;
  log_403(kind == 0 ? "norel_vmp_ot" : "norel_json_ot");
  if (dump_enabled(8))
    dump_write(8, kind == 0 ? "norel vmp ot" : "norel json ot");
  send_fetch(kind, server, url, 1, wait_ms, static_cast<int32_t>(seconds * 1000));
}

void report_play_halt(const std::string& hash_hex, uint32_t count, uint32_t time_ms, uint32_t play_ms, int32_t tt,
                      int32_t nat_type) {
  task_report_record(report_bounded(VM::format("dt=play_halt&ih=%1%&hc=%2%&hta=%3%&tpt=%4%&tt=%5%&nt=%6%", hash_hex,
                                               count, time_ms, play_ms, tt, nat_type),
                                    1024));
}

void report_task_flush(const std::string& hash_hex, uint64_t udp_down_kb, uint64_t udp_up_kb, uint64_t tcp_down_kb,
                       uint64_t tcp_up_kb, int32_t nat_type) {
  task_report_record(report_bounded(VM::format("dt=task_flush&ih=%1%&ud=%2%&uu=%3%&td=%4%&tu=%5%&nt=%6%", hash_hex,
                                               udp_down_kb, udp_up_kb, tcp_down_kb, tcp_up_kb, nat_type),
                                    1024));
}

void set_login_command_sink(login_command_sink sink) {
  std::lock_guard lock(g_observer_mutex);
  g_login_sink = std::move(sink);
}

void task_send_login_command(int32_t kind, const VM::peer& hash, uint32_t seconds, uint32_t rate) {
  login_command_sink sink;
  {
    std::lock_guard lock(g_observer_mutex);
    sink = g_login_sink;
  }
  if (sink)
    sink(kind, hash, seconds, rate);
}
