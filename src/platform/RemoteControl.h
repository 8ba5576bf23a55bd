#pragma once
// The device's remote-control events (headset buttons, the lock screen's
// transport controls) and its now-playing information. An application
// screen that begins receiving events gets them on the main queue until it
// ends receiving (the last one to begin wins). send() is how the device (a
// scripted session's `remote` step) delivers one. The now-playing
// information is kept for whoever shows it (the lock screen). Thread-safe.

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Subtypes as the application reads them.
enum class RemoteControlEvent : int {
  kPlay = 100,
  kPause = 101,
  kStop = 102,
  kTogglePlayPause = 103,
  kNextTrack = 104,
  kPreviousTrack = 105,
};

class RemoteControl {
public:
  using Receiver = std::function<void(RemoteControlEvent)>;
  static RemoteControl& shared();

  // `owner` ties the receiver's lifetime: a gone owner receives nothing.
  void begin_receiving(std::weak_ptr<const void> owner, Receiver receiver);
  void end_receiving(const void* owner);
  // Delivers on the main queue; false when nobody receives events.
  bool send(RemoteControlEvent event);
  // "play", "pause", "stop", "toggle", "next", "previous".
  static bool parse(const std::string& word, RemoteControlEvent& event);

  void set_now_playing(foundation::Dictionary info);
  foundation::Dictionary now_playing() const;

private:
  mutable std::mutex m_mutex;
  std::weak_ptr<const void> m_owner;      // guarded by m_mutex
  const void* m_owner_key = nullptr;      // guarded by m_mutex
  Receiver m_receiver;                    // guarded by m_mutex
  foundation::Dictionary m_now_playing;   // guarded by m_mutex
};

} // namespace platform
