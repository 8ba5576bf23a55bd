/*
 * Turns task events into statistics records and, for the seed fetches, log lines as well. The
 * fetch reports share one path: the kind is checked first, then the line is logged, then
 * task_seed_fetch_record gets the outcome with its numbers. The shop, play-halt and flush texts
 * are built here and cut by report_bounded before they are passed on. The login command takes a
 * separate route through a replaceable sink, the one piece of state kept here, guarded by its own
 * mutex.
 */
#include "kernel/Task/VmTaskReports.h"

#include <cmath>
#include <mutex>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmUtf.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

std::mutex g_login_mutex;
login_command_sink g_login_sink; // guarded by g_login_mutex

void log_403(const std::string& text) {
  if (log_enabled(403))
    log_write(403, text);
}

// Each fetch report asks this first, because its later choices test only kind == 0 and would treat
// a kind such as 7 as a description.
bool known_kind(int32_t kind) { return kind == 0 || kind == 1; }

// The stopwatches count whole milliseconds: the nearest one is the time
// measured (a plain cut would give 1000 for 1001 ms, 1.001 s * 1000 being
// just below 1001 in binary).
int32_t millis(double seconds) { return static_cast<int32_t>(std::llround(seconds * 1000)); }

} // namespace

std::string report_bounded(std::string text, size_t capacity) {
  // With a capacity of 0 the subtraction below would wrap to the largest size_t and nothing would
  // be cut.
  if (capacity == 0)
    return {};
  if (text.size() > capacity - 1)
    text.resize(capacity - 1);
  return text;
}

// The NAT type that NAT detection last stored in the global information.
// The NAT type the detection found, as the play and task reports carry it.
int32_t report_nat_type() { return static_cast<int32_t>(nat_get_nat_type()); }

uint32_t report_public_ip() { return nat_get_public_ip(); }

void report_url_error(int32_t type, const std::wstring& hash_text, const std::wstring& content) {
  task_url_error_record(type, hash_text, content);
}

void report_seed_fetch_ok(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server, double seconds,
                          const std::string&) {
  if (!known_kind(kind))
    return;
  log_403(kind == 0 ? "norel_vmp_ok" : "norel_json_ok");
  task_seed_fetch_record(kind, SeedFetchResult::kOk, url, server, wait_ms, millis(seconds));
}

void report_seed_write_error(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                             double seconds, int32_t error, const std::string&) {
  if (!known_kind(kind))
    return;
  // The description's line keeps the metafile wording, without the value.
  log_403(kind == 0 ? VM::format("norel_vmp_write_smallfile_error|%1%", error)
                    : std::string("norel_vmp_write_smallfile_error"));
  task_seed_fetch_record(kind, SeedFetchResult::kWriteFailed, url, server, wait_ms, millis(seconds));
}

void report_seed_check_fail(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                            double seconds, int32_t check_value, const std::string&) {
  if (!known_kind(kind))
    return;
  log_403(VM::format(kind == 0 ? "norel_vmp_cf|%1%|%2%" : "norel_json_cf|%1%|%2%", check_value, seconds));
  // The last argument is the check value here, where the other fetch reports pass the elapsed
  // milliseconds; the seconds appear only in the log line.
  task_seed_fetch_record(kind, SeedFetchResult::kCheckFailed, url, server, wait_ms, check_value);
}

void report_shop(int32_t type, const std::wstring& path, int32_t p1, int32_t p2) {
  if (type != 1)
    return;
  task_report_record(report_bounded(
      VM::format("dt=shop&type=%1%&path=%2%&p1=%3%&p2=%4%", type, wstring_to_string(path), p1, p2), 1024));
}

void report_seed_timeout(int32_t kind, const std::wstring& url, uint32_t server, double seconds, int32_t wait_ms,
                         const std::string&) {
  if (!known_kind(kind))
    return;
  log_403(kind == 0 ? "norel_vmp_ot" : "norel_json_ot");
  if (dump_enabled(8))
    dump_write(8, kind == 0 ? "norel vmp ot" : "norel json ot");
  task_seed_fetch_record(kind, SeedFetchResult::kTimeout, url, server, wait_ms, millis(seconds));
}

void report_play_halt(const std::string& hash_hex, uint32_t count, uint32_t time_ms,
                      uint32_t play_ms, int32_t tt, int32_t nat_type) {
  // The values go out as text first; only when task_report_sunk returns false are the same values
  // handed to report_play_halt_stat, so the two routes are not both taken for one event.
  // report_task_flush works the same way.
  if (!task_report_sunk(
          report_bounded(VM::format("dt=play_halt&ih=%1%&hc=%2%&hta=%3%&tpt=%4%&tt=%5%&nt=%6%",
                                    hash_hex, count, time_ms, play_ms, tt, nat_type),
                         1024)))
    report_play_halt_stat(hash_hex, count, time_ms, play_ms, tt, nat_type);
}

void report_task_flush(const std::string& hash_hex, uint64_t udp_down_kb, uint64_t udp_up_kb,
                       uint64_t tcp_down_kb, uint64_t tcp_up_kb, int32_t nat_type) {
  if (!task_report_sunk(report_bounded(
          VM::format("dt=task_flush&ih=%1%&ud=%2%&uu=%3%&td=%4%&tu=%5%&nt=%6%", hash_hex,
                     udp_down_kb, udp_up_kb, tcp_down_kb, tcp_up_kb, nat_type),
          1024)))
    report_task_flush_stat(hash_hex, udp_down_kb, udp_up_kb, tcp_down_kb, tcp_up_kb, nat_type);
}

void set_login_command_sink(login_command_sink sink) {
  std::lock_guard lock(g_login_mutex);
  // An empty function uninstalls the sink, since task_send_login_command tests it before calling.
  g_login_sink = std::move(sink);
}

void task_send_login_command(int32_t kind, const VM::peer& hash, uint32_t seconds, uint32_t rate) {
  login_command_sink sink;
  {
    std::lock_guard lock(g_login_mutex);
    // The sink is copied under the lock and called after the lock is released, so a sink that
    // itself calls set_login_command_sink does not deadlock. In return, a sink that has just been
    // replaced may still receive a call already under way, so what it captures must outlive that
    // call.
    sink = g_login_sink;
  }
  if (sink)
    sink(kind, hash, seconds, rate);
}
