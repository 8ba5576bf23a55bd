/*
 * Turns one media request into an answer in steps that share the handler's range fields. recv()
 * stores the requested positions, prepare() picks the sub-file and settles the status and final
 * range against its size, write_header() announces them, and produce() reads at most one block per
 * call until set_data_info() sees the end. m_range_offset and m_file_offset move together as
 * blocks go out, while m_range_end stays put and is inclusive. Waiting for missing data means
 * returning and trying again on a later call, not blocking.
 */
#include "kernel/LocalIO/CVmWebServerVodHandler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <Poco/Exception.h>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServerVodHandlerDumpCategory = 27;
constexpr int32_t kStatusRangeNotSatisfiable = 416;

void web_server_vod_handler_dump(const std::string& text) {
  if (dump_enabled(kWebServerVodHandlerDumpCategory))
    dump_write(kWebServerVodHandlerDumpCategory, text);
}
} // namespace

// m_last_read_ms starts at construction, so the first read also waits out kRetryMs; m_last_hope_ms
// starts there too, giving an idle task the full kNothingComesMs.
CVmWebServerVodHandler::CVmWebServerVodHandler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestHashParser>()),
      m_last_read_ms(static_cast<uint32_t>(now_ms())), m_last_hope_ms(now_ms()) {}

uint64_t CVmWebServerVodHandler::parse_number(const std::string& text) {
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hex ? std::string_view(text).substr(2) : std::string_view(text);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // from_chars stops quietly at a foreign character, so "12a" would give 12; comparing end with
  // the end of the text refuses it. "0x" alone leaves no digits, and 18446744073709551616
  // overflows into an error code.
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos ||
      error != std::errc() || end != digits.data() + digits.size())
    throw Poco::SyntaxException(hex ? "Not a valid hexadecimal integer"
                                    : "Not a valid unsigned integer",
                                text);
  return value;
}

int CVmWebServerVodHandler::recv(const std::string& text) {
  const int r = CVmWebServerHandler::recv(text);
  if (r != 0) return r;
  if (!m_request->has_field("Range")) return 0;
  const std::string range = m_request->field("Range");
  bool suffix = false;
  if (const auto at = range.find("bytes="); at != std::string::npos) {
    const std::string_view spec = std::string_view(range).substr(at + 6);
    suffix = spec.size() > 1 && spec[0] == '-';
    // Zeros up to the end of the text mean no byte is asked for: "-00" matches, while "-0x10"
    // stops the search at the x and stays a normal suffix of 16.
    m_empty_suffix = suffix && spec.find_first_not_of('0', 1) == std::string_view::npos;
  }
  try {
    if (suffix) {
      // "bytes=-n": the last n bytes; prepare places them once the size is known.
      m_suffix_length = parse_number(m_request->field("range_end"));
      return 0;
    }
    const uint64_t first = parse_number(m_request->field("range_begin"));
    // Stored before the last position is parsed: for "bytes=10-xyz" the second parse throws, yet
    // offset 10 stays and, with m_end_given still false, the answer runs from 10 to the end.
    m_range_offset = m_file_offset = first;
    const uint64_t last = parse_number(m_request->field("range_end"));
    m_range_end = last;
    // A last position of 0 means none was given: "bytes=a-", "bytes=a-0"
    // and "bytes=0-0" all run to the end of the sub-file.
    m_end_given = last != 0;
    m_content_range = "bytes " + std::to_string(first) + "-" + std::to_string(last);
  } catch (const Poco::Exception&) {
    m_request->erase("Range");
    report_bad_range();
  }
  return 0;
}

void CVmWebServerVodHandler::report_bad_range() {
  CVpGlobalInfo& info = global_info();
  const auto mac = info.mac_address();
  char line[1024];
  std::snprintf(line, sizeof line,
                "/PC/temporary?rprotocol=1*_*temp_value=WEBSERVER+REQUEST_RANGE+begin=%s+end=%s+ip="
                "%s+mac=%s+ver=%s+dev=0x%x+uver=%s",
                m_request->field("range_begin").c_str(), m_request->field("range_end").c_str(),
                ip_to_string(web_server_services().nat_get_public_ip()).c_str(),
                bytes_to_hex(mac.data(), mac.size()).c_str(), kernel_full_version(),
                info.client_type(), info.ui_version().c_str());
  web_server_services().http_report(line);
}

// Sets the body's size as the content length because write_header() holds the header back while
// that is 0.
void CVmWebServerVodHandler::not_found() {
  m_status = 404;
  m_content_length = static_cast<int64_t>(VM::web::not_found_body().size());
}

int CVmWebServerVodHandler::prepare() {
  if (!m_request->has_field("task_hash")) {
    not_found();
    return 0;
  }
  const std::vector<VmWebSubFile> list =
      web_server_services().task_get_subfile_infos(peer_from_hex(task_hash()));
  if (list.empty()) {
    not_found();
    return 0;
  }
  const VmWebSubFile* chosen = &list.front();
  if (m_request->has_field("movie_index")) {
    // atoi gives 0 for text that isn't a number, so "abc" selects the first sub-file; negative and
    // too large indexes get 404.
    const int index = std::atoi(m_request->field("movie_index").c_str());
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
      not_found();
      return 0;
    }
    chosen = &list[static_cast<size_t>(index)];
  } else if (m_request->has_field("file_name")) {
    if (wstring_to_string(list.front().name) != m_request->field("file_name")) {
      not_found();
      return 0;
    }
  }
  // Copied because chosen points into the local list, while read_data() needs the name in later
  // calls.
  m_file_info = *chosen;
  const uint64_t size = m_file_info.length;
  m_content_length = static_cast<int64_t>(size);
  if (size == 0) return 0; // the task does not know the size yet: ask again

  // The answers carry no validator, so a resumed range's If-Range names what
  // some other answer carried: the range could splice two files, so the
  // whole file is sent with 200 instead.
  if (m_request->has_field("If-Range")) {
    m_range_offset = m_file_offset = m_range_end = m_suffix_length = 0;
    m_empty_suffix = m_end_given = false;
    m_content_range.clear();
  }

  // Refused before the end is clamped, because the length arithmetic further on needs a start
  // inside the file and not past the end. For size 1000, a start of 1000 is refused, and so is
  // 200-100.
  if (m_empty_suffix || m_range_offset >= size || (m_end_given && m_range_offset > m_range_end)) {
    m_status = kStatusRangeNotSatisfiable;
    return 0;
  }
  if (m_suffix_length != 0) {
    // The last n bytes, or the whole file when it is shorter; answered 206
    // either way, as the client asked for a range.
    m_range_offset = m_file_offset = size - std::min(m_suffix_length, size);
    m_range_end = size - 1;
    m_content_range =
        "bytes " + std::to_string(m_range_offset) + "-" + std::to_string(m_range_end);
    m_status = 206;
    return 0;
  }
  // Also runs without a Range, so m_content_range is filled for a plain 200 answer too; produce()
  // and set_data_info() test it. For size 1000, 900-5000 becomes 900-999.
  if (!m_end_given || m_range_end >= size) {
    m_range_end = size - 1;
    m_content_range =
        "bytes " + std::to_string(m_range_offset) + "-" + std::to_string(m_range_end);
  }
  m_status = (m_range_end - m_range_offset + 1 == size) ? 200 : 206;
  return 0;
}

int CVmWebServerVodHandler::write_header() {
  // A length of 0 means prepare() has no size yet, so the header waits; m_header_sent keeps later
  // calls from adding a second one.
  if (m_header_sent || m_content_length == 0) return 0;
  const std::string file_type = m_request->field("file_type");
  const bool keep_alive = m_request->keep_alive_state();
  std::string header;
  if (m_status == 404) {
    header = m_response->build_header(keep_alive, m_content_length, m_type, file_type, 404,
                                      std::string(), 0);
  } else if (m_status == kStatusRangeNotSatisfiable) {
    header = m_response->build_header(keep_alive, 0, m_type, file_type, m_status, "bytes *",
                                      m_content_length);
  } else {
    header = m_response->build_header(
        keep_alive, static_cast<int64_t>(m_range_end - m_range_offset + 1), m_type, file_type,
        m_status, m_content_range, m_content_length);
  }
  m_pending += header;
  m_header_sent = true;
  return 0;
}

int CVmWebServerVodHandler::produce() {
  if (!m_pending.empty()) return 0;
  if (m_status == 404) {
    append_output(VM::web::not_found_body());
    m_finished = true;
    return 0;
  }
  if (m_status == kStatusRangeNotSatisfiable) {
    m_finished = true;
    return 0;
  }
  const auto now = static_cast<uint32_t>(now_ms());
  // The signed difference survives the 32-bit clock's wrap: last 0xFFFFFFF0 and now 0x100 give 272
  // ms, past the 200 limit. After a delivered block m_got_data skips the wait; after a miss the
  // wait applies.
  if (!(static_cast<int32_t>(now - m_last_read_ms) > kRetryMs || m_got_data)) return 0;
  m_last_read_ms = now;
  const auto size = static_cast<uint64_t>(m_content_length);
  uint64_t offset = m_file_offset;
  auto length = static_cast<uint32_t>(std::min<uint64_t>(kBlockBytes, size - m_file_offset));
  // The block must stop at the range's end, not the file's: for 100-199 of 1000 bytes the length
  // above is 900, and here it becomes 100.
  if (!m_content_range.empty() && m_range_offset != m_range_end + 1) {
    offset = m_range_offset;
    length = static_cast<uint32_t>(std::min<uint64_t>(kBlockBytes, m_range_end - m_range_offset + 1));
  }
  web_server_vod_handler_dump(
      VM::format("|range read request|sock=%1%|offset=%2%|len=%3%|", m_sock, offset, length));
  return read_data(m_id, offset, length);
}

int CVmWebServerVodHandler::read_data(uint32_t handler_id, uint64_t offset, uint32_t length) {
  // Made at the first read: most connections (a refused or unknown request)
  // never read, and a 64 KiB block per connection is not free.
  m_data_buffer.assign(kBlockBytes, 0);
  const int r = web_server_services().task_read_data(peer_from_hex(task_hash()), 0,
                                                     m_file_info.name, offset, length,
                                                     m_data_buffer.data());
  // The offsets are left alone, so the next attempt asks for the same block, and clearing
  // m_got_data makes it wait kRetryMs first.
  if (r == -1) {
    m_got_data = false;
    note_missing_block(offset);
    return 0;
  }
  m_last_hope_ms = now_ms();
  web_server_vod_handler_dump(VM::format("|buffer data out|handler_id=%1%|len=%2%|offset=%3%|",
                                         handler_id, length, offset));
  if (log_enabled(1302)) log_write(1302, VM::format("%1%|%2%|%3%", handler_id, length, offset));
  append_output(std::string_view(reinterpret_cast<const char*>(m_data_buffer.data()), length));
  set_data_info(offset, length);
  return 0;
}

void CVmWebServerVodHandler::note_missing_block(uint64_t offset) {
  using Receiving = IVmWebServerServices::Receiving;
  const Receiving receiving = web_server_services().task_receiving(peer_from_hex(task_hash()));
  const int64_t now = now_ms();
  if (receiving == Receiving::kReceiving) {
    m_last_hope_ms = now;
    return;
  }
  // kNoTask isn't held here and ends the answer at once. An idle task gets 30000 ms from the last
  // hope: with that at 1000, a miss at 30999 still waits and one at 31000 ends the answer.
  if (receiving == Receiving::kIdle && now - m_last_hope_ms < kNothingComesMs) return;
  // The header (and the bytes before this block) went out already: closing
  // after them is the only clear end an answer in progress has.
  web_server_vod_handler_dump(VM::format(
      "|answer ended|sock=%1%|offset=%2%|size=%3%|why=%4%|", m_sock, offset, m_content_length,
      receiving == Receiving::kNoTask ? "task gone" : "nothing reaches the task"));
  m_close_connection = true;
  m_finished = true;
}

int CVmWebServerVodHandler::set_data_info(uint64_t offset, uint32_t length) {
  m_file_offset = offset + length;
  m_range_offset += length;
  web_server_vod_handler_dump(VM::format(
      "|set_data_info|handler_id=%1%|offset=%2%|len=%3%|range_offset=%4%|range_end=%5%|"
      "file_offset=%6%|file_size=%7%",
      m_id, offset, length, m_range_offset, m_range_end, m_file_offset, m_content_length));
  m_got_data = length != 0;
  // Reaching either the file's end or the range's end finishes the answer. For 100-199 of 1000
  // bytes, one block of 100 moves both offsets to 200, which is m_range_end + 1, though the file
  // goes on.
  if ((m_file_offset == static_cast<uint64_t>(m_content_length) && m_content_length != 0) ||
      (m_range_offset == m_range_end + 1 && !m_content_range.empty())) {
    web_server_vod_handler_dump(
        VM::format("|read data_finish|sock=%1%|data_len=%2%|buffer_len=%3%|", m_sock,
                   m_pending.size(), m_send_buffer.size()));
    m_finished = true;
  }
  return 0;
}
