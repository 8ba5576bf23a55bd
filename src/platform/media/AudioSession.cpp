/*
 * Holds the process's audio settings and output route as plain values: setters store them and
 * getters return copies, all under m_mutex. Only change_route() and set_other_output_routes()
 * notify, and both post after releasing the mutex, so an observer may call back into the session
 * without deadlock.
 */
#include "platform/media/AudioSession.h"

#include "platform/NotificationCenter.h"

namespace platform::media {

AudioSession& AudioSession::shared() {
  static AudioSession session;
  return session;
}

bool AudioSession::set_active(bool active) {
  std::lock_guard lock(m_mutex);
  m_active = active;
  return true;
}

bool AudioSession::is_active() const {
  std::lock_guard lock(m_mutex);
  return m_active;
}

bool AudioSession::set_category(std::string category, unsigned options) {
  // An empty name is refused and leaves the earlier category and options in place.
  if (category.empty()) return false;
  std::lock_guard lock(m_mutex);
  m_category = std::move(category);
  // Replaced together with the category: a call that gives no options clears an earlier
  // kMixWithOthers.
  m_category_options = options;
  return true;
}

std::string AudioSession::category() const {
  std::lock_guard lock(m_mutex);
  return m_category;
}

unsigned AudioSession::category_options() const {
  std::lock_guard lock(m_mutex);
  return m_category_options;
}

bool AudioSession::set_mode(std::string mode) {
  if (mode.empty()) return false;
  std::lock_guard lock(m_mutex);
  m_mode = std::move(mode);
  return true;
}

std::string AudioSession::mode() const {
  std::lock_guard lock(m_mutex);
  return m_mode;
}

bool AudioSession::other_audio_playing() const {
  std::lock_guard lock(m_mutex);
  return m_other_audio;
}

void AudioSession::set_other_audio_playing(bool playing) {
  std::lock_guard lock(m_mutex);
  m_other_audio = playing;
}

AudioRoute AudioSession::route() const {
  std::lock_guard lock(m_mutex);
  return m_route;
}

void AudioSession::change_route(AudioRoute route, RouteChangeReason reason) {
  {
    std::lock_guard lock(m_mutex);
    // Not compared with the old route: setting the same one again still posts, with the reason
    // given.
    m_route = route;
  }
  foundation::Dictionary info;
  info[kRouteChangeReasonKey] = static_cast<int>(reason);
  foundation::NotificationCenter::default_center().post(kRouteChangeNotification, {}, std::move(info));
}

std::vector<std::string> AudioSession::other_output_routes() const {
  std::lock_guard lock(m_mutex);
  return m_other_routes;
}

void AudioSession::set_other_output_routes(std::vector<std::string> names) {
  {
    std::lock_guard lock(m_mutex);
    // The comparison depends on order, so the same names in another order count as a change and
    // are announced.
    if (names == m_other_routes) return;
    m_other_routes = std::move(names);
  }
  foundation::NotificationCenter::default_center().post(kWirelessRoutesAvailableNotification);
}

void AudioSession::reset() {
  std::lock_guard lock(m_mutex);
  // Cleared directly, so unlike set_other_output_routes() this posts nothing.
  m_other_routes.clear();
  m_active = false;
  m_category = kCategorySoloAmbient;
  m_category_options = 0;
  m_mode = kModeDefault;
  m_other_audio = false;
  m_route = AudioRoute::kSpeaker;
}

} // namespace platform::media
