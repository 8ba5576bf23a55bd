#include "common/SocketInterface/CVmUIInterfaceIO.h"

#include "VM/VmKernelFrame.h"
#include "foundation/VmClock.h"

namespace {
std::recursive_mutex g_serial_mutex;
int32_t g_serial = 0;                     // guarded by g_serial_mutex
std::atomic<int32_t> g_last_stamped{0};

int32_t next_serial() {
  std::lock_guard<std::recursive_mutex> lock(g_serial_mutex);
  ++g_serial;
  g_last_stamped.store(g_serial);
  return g_serial;
}
} // namespace

int32_t CVmUIInterfaceIO::last_stamped_serial() { return g_last_stamped.load(); }

CVmUIInterfaceIO::~CVmUIInterfaceIO() { stop(); }

int32_t CVmUIInterfaceIO::post(PBSocketInterface::UI_MSG& message, const std::string& extra) {
  const int32_t serial = next_serial();
  m_last_serial.store(serial);
  message.set_serial_number(serial);
  std::lock_guard<std::recursive_mutex> lock(m_queue_mutex);
  m_queue.emplace_back(message, extra);
  return 0;
}

void CVmUIInterfaceIO::wait_reply(int64_t timeout_ms) {
  m_wait_event.store(false);
  if (timeout_ms > 0) sleep_ms(timeout_ms);
  m_wait_event.store(true);
}

void CVmUIInterfaceIO::set_callback(VmUIReplyCallback callback) {
  std::lock_guard<std::mutex> lock(m_callback_mutex);
  m_callback = std::move(callback);
}

void CVmUIInterfaceIO::stop() {
  m_stop.store(true);
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) m_thread.join();
}

void CVmUIInterfaceIO::start_thread() {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) return;
  m_stop.store(false);
  m_running.store(1);
  m_thread = std::thread([this] { (*this)(); });
}

void CVmUIInterfaceIO::operator()() {
  while (!m_stop.load()) {
    try {
      run_pass();
    } catch (...) {
      // Out of the thread's function the exception would end the process,
      // the application with it: the transport is marked failed instead.
      m_failed.store(1);
    }
    sleep_ms(kPassPauseMs, &m_stop);
  }
  m_running.store(0);
}

void CVmUIInterfaceIO::run_pass() {
  if (flush() != 0) m_failed.store(1);
  if (receive() != 0) m_failed.store(1);
  parse_replies();
}

int32_t CVmUIInterfaceIO::flush() {
  std::list<std::pair<PBSocketInterface::UI_MSG, std::string>> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(m_queue_mutex);
    pending.swap(m_queue);
  }
  for (const auto& [message, extra] : pending) {
    std::string bytes;
    if (!message.SerializePartialToString(&bytes)) bytes.clear();
    VM::append_frame(m_send_buffer, bytes, extra);
  }
  if (m_send_buffer.empty()) return 0;
  return send_bytes();
}

int32_t CVmUIInterfaceIO::receive() { return recv_bytes(); }

void CVmUIInterfaceIO::parse_replies() {
  for (;;) {
    VM::FrameView frame;
    const VM::FrameStatus status = VM::next_frame(m_recv_buffer, frame);
    if (status == VM::FrameStatus::kIncomplete) return;
    if (status == VM::FrameStatus::kTooLarge) {
      // A length past the frame limit (a broken or hostile stream): waiting
      // for the whole frame grew the buffer until memory ran out.
      m_recv_buffer.clear();
      m_failed.store(1);
      return;
    }
    if (status == VM::FrameStatus::kMalformed) {
      // L below 4, or M past the frame's end: parsed as it stands, the
      // message and its extra bytes were read outside the frame (a crash).
      if (frame.size == 0) { // L below 4: no way to find the next frame
        m_recv_buffer.clear();
        return;
      }
      m_recv_buffer.erase(0, frame.size);
      continue;
    }
    auto reply = std::make_unique<PBSocketInterface::UI_MSG_RESP>();
    const bool parsed =
        reply->ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size()));
    if (parsed && !frame.extra.empty()) {
      reply->set_payload(std::string(frame.extra));
      reply->set_payload_len(static_cast<int32_t>(frame.extra.size()));
    }
    // A reply that does not parse drops only its own frame: dropping the
    // whole buffer lost the replies behind it, and their requests waited
    // for answers that had arrived.
    m_recv_buffer.erase(0, frame.size);
    if (parsed) deliver(reply.get());
  }
}

void CVmUIInterfaceIO::deliver(PBSocketInterface::UI_MSG_RESP* reply) {
  VmUIReplyCallback callback;
  {
    std::lock_guard<std::mutex> lock(m_callback_mutex);
    callback = m_callback;
  }
  if (callback) callback(reply);
}
