#pragma once
// The process's shared audio session: category, mode, whether it is active,
// whether another application's audio is playing, the current output route
// and its change notification. Linux has no audio routing to follow, so the
// route and "other audio" are switches a test (or a future audio back end)
// sets; a route change posts kRouteChangeNotification on the default
// notification center, on the calling thread, with the reason in user info
// under kRouteChangeReasonKey. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

namespace platform::media {

enum class RouteChangeReason : int {
  kUnknown = 0,
  kNewDeviceAvailable = 1,
  kOldDeviceUnavailable = 2,
  kCategoryChange = 3,
  kOverride = 4,
  kWakeFromSleep = 6,
  kNoSuitableRouteForCategory = 7,
  kRouteConfigurationChange = 8,
};

enum class AudioRoute { kSpeaker, kHeadphones, kAirPlay };

class AudioSession {
public:
  static constexpr const char* kRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
  static constexpr const char* kWirelessRoutesAvailableNotification =
      "MPVolumeViewWirelessRoutesAvailableDidChangeNotification";
  static constexpr const char* kRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
  static constexpr const char* kCategoryAmbient = "AVAudioSessionCategoryAmbient";
  static constexpr const char* kCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
  static constexpr const char* kCategoryPlayback = "AVAudioSessionCategoryPlayback";
  static constexpr const char* kModeDefault = "AVAudioSessionModeDefault";

  static AudioSession& shared();

  bool set_active(bool active);
  bool is_active() const;
  // Options of a category: kMixWithOthers lets this application's audio
  // play along with other applications' instead of stopping theirs.
  static constexpr unsigned kMixWithOthers = 1;
  // Sets the category and its options (none unless given).
  bool set_category(std::string category, unsigned options = 0);
  std::string category() const;
  unsigned category_options() const;
  bool set_mode(std::string mode);
  std::string mode() const;

  // Whether another application is playing audio (the session property the
  // players ask before choosing a category).
  bool other_audio_playing() const;
  void set_other_audio_playing(bool playing);

  AudioRoute route() const;
  // Output routes a route picker may offer beside this device's own (a
  // wireless speaker or screen); none here unless a test adds one. A change
  // of the list posts kWirelessRoutesAvailableNotification (it is not a
  // change of the route in use).
  std::vector<std::string> other_output_routes() const;
  void set_other_output_routes(std::vector<std::string> names);
  // Changes the route and posts the change notification with `reason`.
  void change_route(AudioRoute route, RouteChangeReason reason);

  // Back to the state of a fresh process (tests).
  void reset();

private:
  AudioSession() = default;
  mutable std::mutex m_mutex;
  bool m_active = false;                         // guarded by m_mutex
  std::string m_category = kCategorySoloAmbient; // guarded by m_mutex
  unsigned m_category_options = 0;               // guarded by m_mutex
  std::string m_mode = kModeDefault;             // guarded by m_mutex
  bool m_other_audio = false;                    // guarded by m_mutex
  AudioRoute m_route = AudioRoute::kSpeaker;     // guarded by m_mutex
  std::vector<std::string> m_other_routes;       // guarded by m_mutex
};

} // namespace platform::media
