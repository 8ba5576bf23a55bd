/*
 * Writes queued bytes to client sockets on one background thread, so a slow client doesn't hold up
 * the caller of push(). push() adds to the socket's record and raises a wake flag; the thread then
 * alternates send_pass() with a short sleep until a pass finds all records empty and lowers the
 * flag. Where both locks are needed, m_mutex is taken before m_event_mutex, and new code must keep
 * that order.
 */
#include "kernel/LocalIO/CVmWebServerSendThread.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kWebServerSendThreadDumpCategory = 27;
}

CVmWebServerSendThread::~CVmWebServerSendThread() {
  // The stop flag is set before the wake-up because wait_signal() tests it in its predicate; in
  // the reverse order the thread could go back to sleep without seeing it, and the join would
  // hang.
  m_stop.store(true);
  signal();
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) m_thread.join();
}

void CVmWebServerSendThread::start() {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] { thread_main(); });
}

void CVmWebServerSendThread::signal() {
  std::lock_guard<std::mutex> lock(m_event_mutex);
  m_signalled = true;
  m_event_cv.notify_all();
}

// Leaves m_signalled set, so calls return at once while bytes remain queued; an all-empty pass
// lowers it.
bool CVmWebServerSendThread::wait_signal() {
  std::unique_lock<std::mutex> lock(m_event_mutex);
  m_event_cv.wait(lock, [this] { return m_signalled || m_stop.load(); });
  return !m_stop.load();
}

void CVmWebServerSendThread::thread_main() {
  while (!m_stop.load()) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      if (!wait_signal()) break;
      send_pass();
      sleep_ms(1, &m_stop);
    } catch (const std::exception& e) {
      if (dump_enabled(kWebServerSendThreadDumpCategory))
        dump_write(kWebServerSendThreadDumpCategory,
                   VM::format("|WebServerSendThread failed|%1%|", e.what()));
      sleep_ms(100, &m_stop);
    }
  }
}

void CVmWebServerSendThread::send_pass() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  bool all_empty = true;
  for (auto& [sock, record] : m_records) {
    if (record.size() == 0) continue;
    const size_t len = record.size();
    int err = 0;
    ssize_t n = -1;
    pollfd pfd{sock, POLLOUT, 0};
    // The zero timeout keeps one busy socket from delaying the others; a socket that isn't ready
    // keeps its bytes for the next pass.
    const int ready = ::poll(&pfd, 1, 0);
    if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL)) != 0) err = -1;
    if (err == 0 && ready > 0 && (pfd.revents & (POLLOUT | POLLHUP)) != 0) {
      n = ::send(sock, record.data.data() + record.sent, len, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n != -1) {
        record.sent += static_cast<size_t>(n);
        if (record.sent == record.data.size()) {
          record.data.clear();
          record.sent = 0;
        } else if (record.sent > record.data.size() / 2) {
          // Waiting for the halfway mark avoids moving the rest after each small write: of 1000
          // bytes held, 400 sent stay in place, while 600 sent are cut and 400 remain.
          record.data.erase(0, record.sent);
          record.sent = 0;
        }
      } else if (!socket_error_would_block(errno)) {
        err = -1;
      }
      if (dump_enabled(kWebServerSendThreadDumpCategory))
        dump_write(kWebServerSendThreadDumpCategory,
                   VM::format("|WebServerSendThread send data|sock=%1%|data_len=%2%|send_len=%3%|"
                              "error=%4%|",
                              sock, len, n, err));
    }
    // The emptied record stays in the map with ok false: passes skip it, and push() returns -1
    // until remove() erases it.
    if (err != 0) {
      record.data.clear();
      record.sent = 0;
      record.ok = false;
    }
    all_empty = false;
  }
  if (all_empty) {
    // push() signals while still holding m_mutex, which this pass holds too, so the reset can't
    // wipe out the wake-up for newly queued bytes.
    std::lock_guard<std::mutex> event_lock(m_event_mutex);
    m_signalled = false;
  }
}

int32_t CVmWebServerSendThread::push(int32_t sock, std::string_view bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto n = static_cast<int32_t>(bytes.size());
  auto it = m_records.find(sock);
  if (it != m_records.end()) {
    socket_data_info& record = it->second;
    if (!record.ok) return -1;
    if (record.size() + bytes.size() > kQueueCap) return 0;
    record.data.append(bytes);
  } else {
    m_records.emplace(sock, socket_data_info{std::string(bytes), 0, true});
  }
  signal();
  return n;
}

void CVmWebServerSendThread::remove(int32_t sock) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_records.erase(sock);
}

size_t CVmWebServerSendThread::queued(int32_t sock) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_records.find(sock);
  return it == m_records.end() ? 0 : it->second.size();
}

bool CVmWebServerSendThread::failed(int32_t sock) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_records.find(sock);
  return it != m_records.end() && !it->second.ok;
}
