/*
 * Keeps the picture the camera sees and feeds it to a session's handler at a steady pace. The
 * device stores one frame under a mutex and gives out copies. A session runs its own thread that
 * takes a copy each interval and queues it for the handler, unless the previous one is still being
 * handled. The output must be set before the session starts.
 */
#include "platform/camera/CaptureDevice.h"

#include <chrono>
#include <cstring>

namespace platform::camera {

CaptureDevice& CaptureDevice::default_video_device() {
  static CaptureDevice* device = new CaptureDevice(); // lives for the process
  return *device;
}

bool CaptureDevice::show_picture(const std::string& path) {
  auto image = ui::Image::load(path);
  if (!image || image->empty()) {
    // A failed load also clears the earlier picture, so the camera never goes on showing a stale
    // one.
    show_nothing();
    return false;
  }
  show_image(*image);
  return true;
}

void CaptureDevice::show_image(const ui::Image& image) {
  Frame frame;
  frame.width = image.width();
  frame.height = image.height();
  frame.stride = image.native_stride();
  // The native layout is premultiplied ARGB in host order: B, G, R, A bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.native_data());
  frame.bgra.assign(bytes, bytes + static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height));
  {
    std::lock_guard lock(m_mutex);
    m_frame = std::move(frame);
  }
  ++m_generation;
}

void CaptureDevice::show_nothing() {
  {
    std::lock_guard lock(m_mutex);
    m_frame.reset();
  }
  ++m_generation;
}

std::optional<Frame> CaptureDevice::current_frame() const {
  std::lock_guard lock(m_mutex);
  return m_frame;
}

CaptureSession::CaptureSession(CaptureDevice& device) : m_device(device) {}

CaptureSession::~CaptureSession() { stop_running(); }

void CaptureSession::set_output(std::shared_ptr<dispatch::Queue> queue, double min_frame_duration,
                                FrameHandler handler) {
  m_queue = std::move(queue);
  // Zero or a negative duration falls back to 30 frames a second, about 33 ms apart.
  m_interval = min_frame_duration > 0 ? min_frame_duration : 1.0 / 30;
  m_handler = std::move(handler);
}

void CaptureSession::start_running() {
  if (m_running.exchange(true)) return;
  {
    std::lock_guard lock(m_mutex);
    // Cleared before the thread starts; left over from an earlier stop, it would end run() at
    // once.
    m_stop = false;
  }
  m_thread = std::thread([this] { run(); });
}

void CaptureSession::stop_running() {
  if (!m_running.exchange(false)) return;
  {
    std::lock_guard lock(m_mutex);
    // Changed under the mutex, so the notification cannot fall between the thread's check of the
    // flag and its wait.
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CaptureSession::run() {
  // The sensor's clock: a frame every interval while running.
  const auto interval = std::chrono::duration<double>(m_interval);
  std::uint64_t sequence = 0;
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    // The lock is released while the frame is copied and queued, so stop_running() is not held up
    // by that work.
    lock.unlock();
    if (auto frame = m_device.current_frame(); frame && m_queue && m_handler) {
      if (m_busy->exchange(true)) {
        ++m_dropped; // the previous frame is still being handled
      } else {
        // Only frames handed on are numbered, from 1, so drops leave no gaps.
        frame->sequence = ++sequence;
        ++m_delivered;
        // The job owns the flag, handler and frame, and can still run after the session is
        // destroyed.
        m_queue->async([busy = m_busy, handler = m_handler, frame = std::move(*frame)] {
          handler(frame);
          busy->store(false);
        });
      }
    }
    lock.lock();
    m_wake.wait_for(lock, std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval),
                    [this] { return m_stop; });
  }
}

} // namespace platform::camera
