#pragma once
// The web server's writer: a thread of its own that writes the bytes handed
// over per client socket. It sleeps on its wake event while nothing is
// queued and makes a pass every 1 ms while anything is. A send error fails
// the socket's record: it takes nothing more and push() answers -1, which
// makes the listener drop the connection.
//
// Threads: push/remove/queued from the pool thread, the passes on the send
// thread; the records are guarded by m_mutex. The listener removes a
// socket's record before closing the descriptor, so a reused descriptor
// number is never written to.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CVmWebServerSendThread {
public:
  // Most bytes a socket's record holds.
  static constexpr size_t kQueueCap = 0xFFFFF;

  CVmWebServerSendThread() = default;
  // Stops and joins the thread.
  ~CVmWebServerSendThread();
  CVmWebServerSendThread(const CVmWebServerSendThread&) = delete;
  CVmWebServerSendThread& operator=(const CVmWebServerSendThread&) = delete;

  // Starts the thread once.
  void start();
  // Queues bytes for sock: their count, 0 when they do not fit (nothing
  // taken), -1 when the socket's record has failed.
  int32_t push(int32_t sock, std::string_view bytes);
  // Forgets the socket's record.
  void remove(int32_t sock);
  // Bytes still queued for sock (0 without a record).
  size_t queued(int32_t sock) const;
  // True once a send error failed the socket's record.
  bool failed(int32_t sock) const;

  // One pass over the records; the thread runs it, tests may call it.
  void send_pass();

private:
  struct socket_data_info {
    std::string data;
    size_t sent = 0; // bytes of data already written (compacted lazily)
    bool ok = true;
    size_t size() const { return data.size() - sent; }
  };

  void thread_main();
  void signal();
  bool wait_signal();

  std::atomic<bool> m_stop{false};
  std::mutex m_thread_mutex; // guards m_thread
  std::thread m_thread;

  std::mutex m_event_mutex; // wake event, manual reset
  std::condition_variable m_event_cv;
  bool m_signalled = false;

  mutable std::recursive_mutex m_mutex; // guards m_records
  std::map<int32_t, socket_data_info> m_records;
};
