/*
 * Routes remote-control events to a single receiver at a time and stores the now-playing
 * information. Beginning replaces the receiver, and sending copies it under the mutex and calls it
 * later from the main queue. Expired owners are filtered out both when sending and when
 * delivering.
 */
#include "platform/RemoteControl.h"

#include "platform/Dispatch.h"

namespace platform {

RemoteControl& RemoteControl::shared() {
  static RemoteControl* control = new RemoteControl(); // lives for the process
  return *control;
}

void RemoteControl::begin_receiving(std::weak_ptr<const void> owner, Receiver receiver) {
  std::lock_guard lock(m_mutex);
  // Taken before the move empties `owner`; end_receiving() compares against this address.
  m_owner_key = owner.lock().get();
  m_owner = std::move(owner);
  m_receiver = std::move(receiver);
}

void RemoteControl::end_receiving(const void* owner) {
  std::lock_guard lock(m_mutex);
  // A replaced screen that ends late must not remove its successor's receiver.
  if (owner != m_owner_key) return;
  m_owner.reset();
  m_owner_key = nullptr;
  m_receiver = nullptr;
}

bool RemoteControl::send(RemoteControlEvent event) {
  std::weak_ptr<const void> owner;
  Receiver receiver;
  {
    std::lock_guard lock(m_mutex);
    if (!m_receiver || m_owner.expired()) return false;
    owner = m_owner;
    receiver = m_receiver;
  }
  dispatch::main_queue()->async([owner, receiver, event] {
    // The owner may go away while the block is queued; `alive` then keeps it in existence during
    // the call.
    if (auto alive = owner.lock()) receiver(event);
  });
  return true;
}

bool RemoteControl::parse(const std::string& word, RemoteControlEvent& event) {
  static const std::pair<const char*, RemoteControlEvent> kWords[] = {
      {"play", RemoteControlEvent::kPlay},           {"pause", RemoteControlEvent::kPause},
      {"stop", RemoteControlEvent::kStop},           {"toggle", RemoteControlEvent::kTogglePlayPause},
      {"next", RemoteControlEvent::kNextTrack},      {"previous", RemoteControlEvent::kPreviousTrack},
  };
  for (const auto& [w, e] : kWords) {
    if (word == w) {
      event = e;
      return true;
    }
  }
  // An unknown word leaves `event` untouched.
  return false;
}

void RemoteControl::set_now_playing(foundation::Dictionary info) {
  std::lock_guard lock(m_mutex);
  m_now_playing = std::move(info);
}

foundation::Dictionary RemoteControl::now_playing() const {
  std::lock_guard lock(m_mutex);
  return m_now_playing;
}

} // namespace platform
