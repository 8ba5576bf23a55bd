/*
 * Fetches one file over HTTP as a state machine that do_run moves on, one state handler per call.
 * build_request prepares the GET, wait_first_answer sends it and waits for the first bytes, and
 * receive collects the answer until deliver hands it to the grid or refuse or stalled gives up.
 * Bytes pass from the handler into m_received and from there into m_buffer, which loses its head
 * once that is parsed and then holds only the body. Each ending leads to kFinished, and
 * m_last_error tells most of them apart.
 */
#include "kernel/source/CVmHttpPeer.h"

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/source/IVmHttpPeerTask.h"
#include "kernel/source/VmHttpAnswer.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kDumpCategory = 21;

// The category is checked before formatting, so a disabled dump costs no formatting. The arguments
// are still evaluated by the caller, including calls such as to_text().
template <typename... Args>
void dump(const char* pattern, const Args&... args) {
  if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, VM::format(pattern, args...));
}

template <typename... Args>
void log(int id, const char* pattern, const Args&... args) {
  if (log_enabled(id)) log_write(id, VM::format(pattern, args...));
}

} // namespace

CVmHttpPeer::CVmHttpPeer(int32_t mode) : m_mode(mode) {}

CVmHttpPeer::~CVmHttpPeer() = default;

std::string CVmHttpPeer::log_prefix() {
  return VM::format("%1%|%2%|%3%", to_short_text(), m_mode, m_link_node.flag);
}

// Only the state changes here, whatever the reason. The next do_run returns -1, and the packets
// are released later in on_closed.
int32_t CVmHttpPeer::close_peer(int32_t) {
  m_state = kFinished;
  return kFinished;
}

// Attaching null clears all three grid pointers, so nothing can be delivered to the task after
// this.
void CVmHttpPeer::on_closed() {
  attach_task(nullptr);
  m_pending.reset();
  m_received.clear();
}

void CVmHttpPeer::build_request() {
  const std::string& url = m_link_node.text;
  const size_t slash = url.find('/');
  if (slash != std::string::npos) {
    const std::string host = url.substr(0, slash);
    const std::string path = url.substr(slash);
    m_host = string_to_wstring(host);
    m_path = string_to_wstring(path);
    m_request = "GET " + path + " HTTP/1.1\r\n" + "Cache-Control: max-age=43200\r\n" + "Host: " + host + "\r\n" +
                "Connection: Keep-Alive\r\n" + "\r\n";
  }
  const std::string host = wstring_to_string(m_host);
  log(130, "%1%|%2%|%3%", log_prefix(), host, url);
  dump("[httppeer]format_request|peer=%1%|peermode=%2%|host_name=%3%|url=%4%|", to_text(), m_mode, host, url);
  m_pending = std::make_unique<CVpPerIOPkt>();
  m_pending->operation = CVpPerIOPkt::kSend;
  m_pending->node.set_payload(reinterpret_cast<const uint8_t*>(m_request.data()), m_request.size());
  m_pending->length = m_request.size();
  m_state = kWaiting;
}

void CVmHttpPeer::wait_first_answer() {
  // m_pending also marks the first call in this state. It is reset even when there is no handler;
  // otherwise the stopwatch would restart on every run and the time-out could never come.
  if (m_pending) {
    if (m_handler) m_handler->send_pkt(std::move(m_pending));
    m_pending.reset();
    m_stopwatch.restart();
  }
  const std::string host = wstring_to_string(m_host);
  // The time-out is checked before reading, so an answer first looked for after more than 5 s is
  // not read.
  if (m_stopwatch.elapsed() > kResponseTimeout) {
    m_state = kFinished;
    m_last_error = kTimeout;
    dump("[httppeer]request_timeout|peer=%1%|peermode=%2%|host_name=%3%|url=%4%|ct=%5%|", to_text(), m_mode, host,
         m_link_node.text, m_stopwatch.elapsed());
    log(131, "%1%|%2%|%3%", log_prefix(), host, m_link_node.text);
    return;
  }
  if (m_handler) m_handler->recv_pkt(m_received);
  if (m_received.empty()) return;
  dump("[httppeer]recv_first_resp|peer=%1%|peermode=%2%|host_name=%3%|url=%4%|ct=%5%|", to_text(), m_mode, host,
       m_link_node.text, m_stopwatch.elapsed());
  log(132, "%1%|%2%|%3%|%4%", log_prefix(), host, m_link_node.text, m_stopwatch.elapsed());
  // The units just taken stay in m_received, and the next receive() parses them.
  m_state = kReceiving;
  m_stopwatch.restart();
  m_progress.restart();
  m_window_bytes = 0;
  // A successful delivery does not change this value, so a finished peer with kFirstAnswer may
  // well have delivered its file.
  m_last_error = kFirstAnswer;
}

bool CVmHttpPeer::parse_head(size_t head_end) {
  const std::string_view buffer(m_buffer);
  const int32_t code = VM::http_answer::resp_code(buffer, head_end);
  m_response_code = code;
  dump("[httppeer]get_resp_code|peer=%1%|peermode=%2%|resp_code=%3%|", to_text(), m_mode, code);
  if (code != 200) return false;
  if (m_mode == kModeJson) {
    static constexpr std::string_view kKey = "JSON-SHA1: ";
    const size_t key = buffer.find(kKey);
    // A match beyond head_end lies in the body and does not count as a header.
    if (key == std::string_view::npos || key > head_end) return false;
    const size_t from = key + kKey.size();
    const size_t end = buffer.find("\r\n", from);
    m_sha = std::string(buffer.substr(from, end - from));
    dump("[httppeer]get_sha_value|peer=%1%|peermode=%2%|sha_value=%3%|", to_text(), m_mode, m_sha);
  }
  const int64_t length = VM::http_answer::content_length(buffer, head_end);
  if (length < 0 || length > kMaxBody) return false;
  m_content_length = length;
  // The 4 covers the blank line "\r\n\r\n". The erase invalidates the view `buffer`, so everything
  // needed from the head must be read before this point.
  m_buffer.erase(0, head_end + 4);
  m_head_parsed = true;
  dump("[httppeer]head_parse|peer=%1%|peermode=%2%|resp_code=%3%|file_size=%4%|content_size=%5%|", to_text(), m_mode,
       code, m_content_length, m_buffer.size());
  return true;
}

void CVmHttpPeer::refuse() {
  log(134, "%1%|%2%|%3%", log_prefix(), m_content_length, m_buffer.size());
  dump("[httppeer]parse_fail|peer=%1%|peermode=%2%|host_name=%3%|url=%4%|", to_text(), m_mode,
       wstring_to_string(m_host), m_link_node.text);
  m_state = kFinished;
  m_last_error = kRefused;
}

// Empties m_received first and judges the total afterwards. With 100 bytes announced, 60 held
// means wait, 100 means deliver and 101 means refuse. An announced length of 0 is complete as soon
// as the head is parsed.
void CVmHttpPeer::receive() {
  if (m_handler) m_handler->recv_pkt(m_received);
  while (!m_received.empty()) {
    std::unique_ptr<CVpPerIOPkt> unit = std::move(m_received.front());
    m_received.pop_front();
    if (m_state != kReceiving) continue; // a refused answer: the rest is consumed unread
    const std::vector<uint8_t>& bytes = unit->node.payload();
    m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    note_progress(bytes.size());
    if (m_head_parsed) continue;
    const auto end = VM::http_answer::head_end(m_buffer);
    if (!end) {
      if (m_buffer.size() > kMaxHead) refuse();
      continue;
    }
    // The position is checked as well, because an oversized head can arrive complete in one unit
    // and never meet the size check above.
    if (*end > kMaxHead || !parse_head(*end)) refuse();
  }
  if (m_state != kReceiving) return;
  const auto held = static_cast<int64_t>(m_head_parsed ? m_buffer.size() : 0);
  if (!m_head_parsed || held < m_content_length) {
    if (m_progress.elapsed() > kResponseTimeout) stalled();
    return;
  }
  if (held > m_content_length) {
    // More bytes than announced: the answer cannot be trusted, and waiting
    // would never end on a kept-alive connection.
    refuse();
    return;
  }
  deliver();
}

// Before the head is parsed the rest is unknown, so a positive placeholder leaves only the byte
// count to restart the window. Later a short tail also counts: when the last 3000 bytes are in,
// rest is 0 and the window restarts although 16384 was not reached.
void CVmHttpPeer::note_progress(size_t bytes) {
  m_window_bytes += static_cast<int64_t>(bytes);
  const int64_t rest = m_head_parsed ? m_content_length - static_cast<int64_t>(m_buffer.size()) : kProgressBytes;
  if (m_window_bytes >= kProgressBytes || rest <= 0) {
    m_progress.restart();
    m_window_bytes = 0;
  }
}

void CVmHttpPeer::stalled() {
  const std::string host = wstring_to_string(m_host);
  m_state = kFinished;
  m_last_error = kTimeout;
  dump("[httppeer]request_timeout|peer=%1%|peermode=%2%|host_name=%3%|url=%4%|ct=%5%|", to_text(), m_mode, host,
       m_link_node.text, m_stopwatch.elapsed());
  log(131, "%1%|%2%|%3%", log_prefix(), host, m_link_node.text);
}

void CVmHttpPeer::deliver() {
  // m_sha is empty in mode 5. In mode 6 a body of 1000 bytes with a 40-character value is
  // delivered as 1040 bytes.
  m_buffer += m_sha;
  log(135, "%1%|%2%|%3%|%4%", log_prefix(), m_content_length, m_buffer.size(), m_stopwatch.elapsed());
  dump("[httppeer]download_success|peer=%1%|peermode=%2%|filesize=%3%|ct=%4%|", to_text(), m_mode, m_buffer.size(),
       m_stopwatch.elapsed());
  const int32_t kind = m_mode == kModeMetafile ? 0 : 1;
  int32_t result = -1;
  if (m_http_task != nullptr) {
    // The cast cannot overflow: the body is at most 16 MiB and the appended value comes from a
    // head of at most 16 KiB.
    result = m_http_task->deliver_http_file(*this, kind, reinterpret_cast<const uint8_t*>(m_buffer.data()),
                                             static_cast<int32_t>(m_buffer.size()));
  }
  dump("[httppeer]write_file|peer=%1%|peermode=%2%|filesize=%3%|rst=%4%|", to_text(), m_mode, m_buffer.size(), result);
  // A missing grid also ends here, since result starts as -1.
  if (result == -1) {
    m_pending.reset();
    m_content_length = 0;
    m_buffer.clear();
    m_last_error = kGridRefused;
  }
  m_state = kFinished;
}

int32_t CVmHttpPeer::do_run(int32_t*, int32_t) {
  dump("[httppeer]do_run|peer=%1%|peermode=%2%|state=%3%|url=%4%|", to_text(), m_mode, m_state, m_link_node.text);
  switch (m_state) {
  case kCreated: build_request(); break;
  case kWaiting: wait_first_answer(); break;
  case kReceiving: receive(); break;
  default: return -1;
  }
  if (!m_handler || m_handler->execute() != -1) return 0;
  // Bytes that arrived before the connection failed may complete the file, so they are read once
  // more. The call returns -1 even if that delivers it.
  if (m_state == kReceiving) receive();
  log(136, "%1%|%2%|%3%", log_prefix(), wstring_to_string(m_host), m_link_node.text);
  dump("[httppeer]netio_error|peer=%1%|peermode=%2%|state=%3%|url=%4%|", to_text(), m_mode, m_state,
       m_link_node.text);
  m_state = kFinished;
  return -1;
}
