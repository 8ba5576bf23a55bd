/*
 * Times one server visit and turns it into a text record. The constructor starts the watch and
 * set_result stops it; the destructor goes through record(), where complete() fills in a time or
 * address still unset, then sends the text and writes the optional dump and log lines.
 */
#include "kernel/tracker/tunv_report.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmText.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kTunvReportDumpCategory = 28;
constexpr int kLogId = 230;
constexpr size_t kTunvReportRecordBuffer = 1024;

int32_t tunv_report_clock32() { return static_cast<int32_t>(now_ms()); }
} // namespace

tunv_report::tunv_report(const std::string& hash, const std::string& host, int try_count)
    : m_host(host), m_try_count(try_count), m_start(tunv_report_clock32()) {
  // A longer hash is cut to 20 bytes; a shorter one leaves the member's zeros in place.
  std::memcpy(m_hash, hash.data(), std::min(hash.size(), sizeof m_hash));
}

int tunv_report::set_result(int code) {
  m_result = code;
  // Subtracting as unsigned keeps the difference right when the 32-bit clock wraps between the two
  // readings.
  m_elapsed = static_cast<int>(static_cast<uint32_t>(tunv_report_clock32()) -
                               static_cast<uint32_t>(m_start));
  return 0;
}

int tunv_report::set_server_ip(uint32_t ip) {
  m_ip = ip;
  return 0;
}

void tunv_report::complete() {
  // -1 means the watch still runs. Once filled, the time stays fixed, so a repeated record() gives
  // the same one.
  if (m_elapsed == -1)
    m_elapsed = static_cast<int>(static_cast<uint32_t>(tunv_report_clock32()) -
                                 static_cast<uint32_t>(m_start));
  if (m_ip == 0) m_ip = resolve_host(m_host);
}

std::string tunv_report::record() {
  complete();
  char buffer[kTunvReportRecordBuffer] = {};
  const int n = std::snprintf(buffer, sizeof buffer, "dt=tunv&ih=%s&tip=%u&tu=%d&err=%d&tnum=%d",
                              bytes_to_hex(m_hash, sizeof m_hash).c_str(), m_ip, m_elapsed,
                              m_result, m_try_count);
  // snprintf returns the length it wanted, or a negative value on error, so the count is held to
  // 0..1023.
  return std::string(
      buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(kTunvReportRecordBuffer) - 1)));
}

tunv_report::~tunv_report() {
  try {
    // Must come first: it settles the elapsed time and address that the lines below print.
    const std::string text = record();
    report_record(text.c_str());
    const std::string hex = bytes_to_hex(m_hash, sizeof m_hash);
    if (dump_enabled(kTunvReportDumpCategory))
      dump_write(kTunvReportDumpCategory,
                 VM::format("|%1%|ip=%2%|tu=%3%|error_code=%4%|try_count=%5%|", hex,
                            ip_to_string(m_ip), m_elapsed, m_result, m_try_count));
    if (log_enabled(kLogId))
      log_write(kLogId, VM::format("%1%|%2%|%3%|%4%|%5%", hex, ntohl(m_ip), m_elapsed, m_result,
                                   m_try_count));
  } catch (const std::exception&) {
    // A report never throws out of the locator's task.
  }
}
