#pragma once
// The application side of the kernel's local interface: a transport that owns
// one thread which, every 10 ms, frames and sends the queued requests,
// receives bytes, splits them into kernel frames, parses each reply
// (UI_MSG_RESP, the frame's extra bytes in payload/payload_len) and hands it
// to the registered callback.
//
// Threads: post() and wait_reply() on any application thread; the request
// queue is guarded by m_queue_mutex. Framing, sending, receiving, parsing and
// the callback run on the transport's thread only (or on the caller of
// run_pass() in tests, with no thread started).
//
// Bytes from the kernel are checked before use: a frame longer than the
// frame cap marks the transport failed and drops what was received; a frame
// whose message does not fit in it, or does not parse, is dropped alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "VM/UI_Kernel_MSG.pb.h"

// Receives every reply on the transport's thread. The reply is freed when the
// callback returns; copy what is kept. The answer is ignored.
using VmUIReplyCallback = std::function<int32_t(PBSocketInterface::UI_MSG_RESP* reply)>;

class CVmUIInterfaceIO {
public:
  static constexpr int64_t kPassPauseMs = 10;

  CVmUIInterfaceIO() = default;
  // Stops the thread.
  virtual ~CVmUIInterfaceIO();
  CVmUIInterfaceIO(const CVmUIInterfaceIO&) = delete;
  CVmUIInterfaceIO& operator=(const CVmUIInterfaceIO&) = delete;

  // Opens the channel and starts the thread: 0 or -1.
  virtual int32_t init() = 0;
  // Stamps the next process-wide serial number into the message and queues a
  // copy with its extra bytes. Never blocks on the channel. Returns 0.
  virtual int32_t post(PBSocketInterface::UI_MSG& message, const std::string& extra = {});
  // Waits timeout_ms on the transport's event (kernel clock). No reply sets
  // it, so the wait lasts the whole timeout.
  void wait_reply(int64_t timeout_ms);
  void set_callback(VmUIReplyCallback callback);
  // Sets the stop flag and joins the thread.
  void stop();
  void start_thread();

  // One pass of the thread: flush, receive, parse and deliver.
  void run_pass();

  bool running() const { return m_running.load() != 0; }
  // 1 once a send or receive failed; never cleared.
  int32_t failed() const { return m_failed.load(); }
  int32_t last_serial() const { return m_last_serial.load(); }

  // The serial number most recently stamped by any transport.
  static int32_t last_stamped_serial();

protected:
  // Frames the queued requests into the send buffer and sends: 0 or -1.
  virtual int32_t flush();
  // Receives what arrived: 0 or -1.
  virtual int32_t receive();
  // Hands one reply to the callback.
  virtual void deliver(PBSocketInterface::UI_MSG_RESP* reply);
  // Sends from m_send_buffer, erasing what went out: 0 or -1.
  virtual int32_t send_bytes() = 0;
  // Appends received bytes to m_recv_buffer: 0 or -1.
  virtual int32_t recv_bytes() = 0;

  // Splits m_recv_buffer into frames and delivers each reply.
  void parse_replies();
  void operator()();

  // Transport thread only.
  std::string m_send_buffer;
  std::string m_recv_buffer;

private:
  std::thread m_thread; // guarded by m_thread_mutex
  std::mutex m_thread_mutex;
  std::recursive_mutex m_queue_mutex;
  std::list<std::pair<PBSocketInterface::UI_MSG, std::string>> m_queue; // guarded by m_queue_mutex
  std::mutex m_callback_mutex;
  VmUIReplyCallback m_callback; // guarded by m_callback_mutex
  std::atomic<int32_t> m_running{0};
  std::atomic<int32_t> m_failed{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_wait_event{true};
  std::atomic<int32_t> m_last_serial{0};
};
