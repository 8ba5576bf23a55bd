/*
 * Builds the request sent to one location server, decodes the tracker list in its reply and
 * reports how an attempt went. is_message_complete judges the bytes received so far without
 * consuming them, while decode_locator_reply unscrambles its buffer in place. mark_connected has
 * to run before a success is reported, because report counts the time used from the moment it
 * stored. A failure also raises the flags that the header's take_ methods read and clear.
 */
#include "kernel/tracker/CVmTlrTask.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/session/tracker_header.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/tracker/tracker_packets.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

using tracker_common::get16;
using tracker_common::get32;
using tracker_common::put16;
using tracker_common::put32;

namespace {

constexpr int kTlrTaskDumpCategory = 23;
constexpr int kLogSuccess = 210;
constexpr int kLogFailure = 211;
constexpr uint16_t kRequestCommand = 32;
constexpr uint16_t kReplyCommand = 160;
constexpr size_t kHeader = 16;
constexpr size_t kShortestReply = 20;
constexpr size_t kGroupHead = 4;
constexpr size_t kEntry = 8;

uint16_t g_tlr_task_sequence = 0; // locator thread only

} // namespace

int build_locator_request(std::string& out) {
  out.assign(kHeader, '\0');
  auto* m = reinterpret_cast<uint8_t*>(out.data());
  put32(m, static_cast<uint32_t>(std::rand()));
  put16(m + 14, static_cast<uint16_t>(std::rand()));
  put32(m + 4, kHeader);
  put16(m + 8, kRequestCommand);
  put16(m + 10, 1);
  put16(m + 12, ++g_tlr_task_sequence);
  // Has to follow the put32 at offset 0, whose random word covers this byte too and would
  // overwrite the 16.
  m[3] = static_cast<uint8_t>(kHeader);
  return tracker_header_scramble(m, static_cast<int>(kHeader), static_cast<int>(kHeader)) ==
                 static_cast<int>(kHeader)
             ? 0
             : -1;
}

int decode_locator_reply(uint8_t* data, size_t length, tracker_list_info_t& list) {
  if (data == nullptr || length < kShortestReply) return -1;
  tracker_header_unscramble(data, static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF)));
  if (get16(data + 8) != kReplyCommand || get16(data + 10) != 1) return -1;
  size_t at = kHeader;
  while (at < length) {
    if (length - at < kGroupHead) return -1;
    const uint8_t* head = data + at;
    // Number and total share one byte: 0x23 is group 2 of 3 and goes to lists[1]. Four bits hold
    // at most 15, so the index stays within 0 to 14.
    const int number = head[2] >> 4;
    const int groups = head[2] & 0x0F;
    const size_t n = head[1] >> 4;
    if (number == 0 || number > groups) return -1;
    // Neither subtraction can wrap, since at < length and the group head is known to fit. Five
    // entries, for instance, need 40 bytes after the head.
    if (length - at - kGroupHead < n * kEntry) return -1;
    tracker_list_t group;
    at += kGroupHead;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t ip = get32(data + at);
      if (ip == 0) return -1;
      group.entries[k] = {ip, get16(data + at + 4)};
      at += kEntry;
    }
    group.tag0 = head[0] >> 4;
    group.tag1 = head[0] & 0x0F;
    group.tag2 = head[1] & 0x0F;
    group.count = static_cast<uint8_t>(n);
    list.lists[static_cast<size_t>(number - 1)] = group;
  }
  // The total is taken from the first group's head, which the 20-byte minimum guarantees to be
  // there.
  list.count = data[kHeader + 2] & 0x0F;
  return 0;
}

CVmTlrTask::CVmTlrTask(uint32_t ip, uint16_t port)
    : m_connector(std::make_unique<CVmConnectorUdp>()), m_port(port), m_ip(ip) {}

void CVmTlrTask::use_connector(std::unique_ptr<CVmConnectorBase> connector) {
  // Destroys the previous connector, so a reference obtained earlier from connector() must not be
  // used afterwards.
  m_connector = std::move(connector);
}

void CVmTlrTask::mark_connected() { m_connect_ms = static_cast<int32_t>(now_ms()); }

bool CVmTlrTask::is_message_complete(bool& bad) const {
  bad = false;
  if (m_receive.size() < kHeader) return false;
  const uint32_t length = tracker_header_get_length(reinterpret_cast<const uint8_t*>(m_receive.data()));
  // A header announcing more than kMaxReplyBytes is malformed at once: a
  // locator (or anything answering on its address) announcing up to 4 GiB
  // would have the reply buffered without bound. One announcing less than
  // its own header is whole at once, and the reply's parse refuses it.
  if (length > kMaxReplyBytes) {
    bad = true;
    return false;
  }
  return m_receive.size() >= length;
}

void CVmTlrTask::report(int tries, bool failed) {
  // Subtracting the two 32-bit stamps as unsigned keeps the result right when the clock wraps
  // between them: 0x00000010 - 0xFFFFFFF0 gives 32 ms.
  int32_t tu = static_cast<int32_t>(static_cast<uint32_t>(now_ms()) - static_cast<uint32_t>(m_connect_ms));
  if (failed) {
    // On failure the error word takes the place of the elapsed time, in the record as well as in
    // the dump and log lines.
    tu = locator_last_error();
    m_resolve_request = true;
    if (tries == 2) m_local_request = true;
  }
  const uint32_t sip = htonl(m_ip);
  char record[256] = {};
  std::snprintf(record, sizeof record, "dt=tls_task&sip=%u&tu=%d&tnum=%d", sip, tu, tries);
  report_record(record);
  if (dump_enabled(kTlrTaskDumpCategory)) {
    const char* format = failed ? "lv failed|sip:%1%|try count:%2%|error code:%3%|"
                                : "lv success|sip:%1%|try count:%2%|used time:%3%|";
    dump_write(kTlrTaskDumpCategory, VM::format(format, ip_to_string(sip), tries, tu));
  }
  const int id = failed ? kLogFailure : kLogSuccess;
  if (log_enabled(id)) log_write(id, VM::format("%1%|%2%|%3%", sip, tries, tu));
}
