#pragma once
// The device's video camera and a capture session on it. There is no camera
// on this machine: the camera "sees" a picture shown to it with
// show_picture() (a scripted session's `camera FILE` step), or nothing (a
// dark preview, no frames). A running session hands the picture it sees to
// its frame handler as 32-bit BGRA frames (premultiplied, rows without
// padding), at most one every `min_frame_duration`, on the serial queue given
// at start. A frame not yet handled when the next is due is dropped (late
// frames are discarded), so a slow decoder never builds a backlog.
//
// CaptureDevice::default_video_device() is the one camera; any thread.

#include "platform/Queue.h"
#include "platform/ui/Image.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::camera {

struct Frame {
  int width = 0;
  int height = 0;
  int stride = 0;                 // bytes a row
  std::vector<std::uint8_t> bgra; // height * stride bytes
  std::uint64_t sequence = 0;     // counts the frames of the session
};

class CaptureDevice {
public:
  static CaptureDevice& default_video_device();

  // The camera now sees the picture in `path` (PNG or JPEG); false, with the
  // camera seeing nothing, when it cannot be read.
  bool show_picture(const std::string& path);
  void show_image(const ui::Image& image);
  void show_nothing();
  // The picture seen now, as a frame (nothing when the camera sees nothing).
  std::optional<Frame> current_frame() const;
  // Bumped by every show_*(), so a session hands a new picture at once.
  std::uint64_t picture_generation() const { return m_generation.load(); }

private:
  CaptureDevice() = default;
  mutable std::mutex m_mutex;
  std::optional<Frame> m_frame; // guarded by m_mutex
  std::atomic<std::uint64_t> m_generation{0};
};

class CaptureSession {
public:
  using FrameHandler = std::function<void(const Frame&)>;

  explicit CaptureSession(CaptureDevice& device = CaptureDevice::default_video_device());
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // REQUIRES: not running. `queue` is where `handler` runs.
  void set_output(std::shared_ptr<dispatch::Queue> queue, double min_frame_duration, FrameHandler handler);
  void start_running();
  void stop_running();
  bool is_running() const { return m_running.load(); }
  std::uint64_t frames_delivered() const { return m_delivered.load(); }
  std::uint64_t frames_dropped() const { return m_dropped.load(); }

private:
  void run();

  CaptureDevice& m_device;
  std::shared_ptr<dispatch::Queue> m_queue;
  double m_interval = 1.0 / 30;
  FrameHandler m_handler;
  std::atomic<bool> m_running{false};
  std::shared_ptr<std::atomic<bool>> m_busy = std::make_shared<std::atomic<bool>>(false);
  std::atomic<std::uint64_t> m_delivered{0};
  std::atomic<std::uint64_t> m_dropped{0};
  std::mutex m_mutex;
  std::condition_variable m_wake; // stop_running() ends the wait at once
  bool m_stop = false;            // guarded by m_mutex
  std::thread m_thread;
};

} // namespace platform::camera
