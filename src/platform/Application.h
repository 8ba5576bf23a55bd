#pragma once
// The application object: its state and the notifications of its changes,
// background-task tokens, the badge, remote-notification registration, local
// notifications and opening URLs.
//
// State changes are driven by the host (and tests) as the platform would
// drive them, on the main thread; each change calls the delegate and then
// posts the platform's notification on the application's center:
//   enter_background(): active -> inactive -> background
//     ("UIApplicationWillResignActiveNotification",
//      "UIApplicationDidEnterBackgroundNotification")
//   enter_foreground(): background -> inactive -> active
//     ("UIApplicationWillEnterForegroundNotification",
//      "UIApplicationDidBecomeActiveNotification")
//   terminate(): "UIApplicationWillTerminateNotification".
//
// Background tasks: tokens from begin_background_task; when the application
// has been in the background for kBackgroundAllowance (on the platform
// clock) with tokens still open, their expiration handlers run on the main
// queue.
//
// Local notifications fire on the main queue at their fire date (platform
// clock): while active they go to the delegate; otherwise they are "shown"
// (logged and listed in delivered_local_notifications) and reach the delegate
// only when opened. Remote registration asks the installed registrar (the
// push service's stand-in) and reports to the delegate on the main queue;
// without one it fails. open_url logs and records the URL.
// Thread-safe; delegate calls happen on the main thread.

#include "platform/ApplicationDelegate.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

enum class ApplicationState { kActive, kInactive, kBackground };

class Application {
public:
  static constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
  static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
  static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
  static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";

  static constexpr Duration kBackgroundAllowance = std::chrono::seconds(180);

  using BackgroundTaskId = std::uint64_t;
  static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;
  // Called with the registration's outcome: a device token, or an error text.
  using RegistrationResult = std::function<void(std::optional<Data> token, std::string error)>;
  using RemoteRegistrar = std::function<void(RegistrationResult)>;

  // Posts on the default center.
  static Application& shared();
  explicit Application(std::shared_ptr<NotificationCenter> center);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void set_delegate(std::weak_ptr<ApplicationDelegate> delegate);
  ApplicationState state() const;

  void enter_background();
  void enter_foreground();
  void terminate();

  BackgroundTaskId begin_background_task(std::function<void()> expiration_handler);
  void end_background_task(BackgroundTaskId id);
  size_t open_background_tasks() const;
  // Seconds left before open background tasks expire (a large value while
  // not in the background).
  double background_time_remaining() const;

  std::int64_t badge_number() const;
  void set_badge_number(std::int64_t number);

  void set_remote_registrar(RemoteRegistrar registrar);
  void register_for_remote_notifications();
  // A push arriving (host or testbed): reaches the delegate on the main queue.
  void receive_remote_notification(Dictionary payload);

  // Returns the notification's id.
  std::uint64_t schedule_local_notification(LocalNotification notification);
  std::vector<LocalNotification> scheduled_local_notifications() const;
  void cancel_local_notification(std::uint64_t id);
  void cancel_all_local_notifications();
  std::vector<LocalNotification> delivered_local_notifications() const;
  // The user opens a shown notification: it leaves the delivered list and
  // goes to the delegate.
  void open_local_notification(std::uint64_t id);

  bool can_open_url(const std::string& url) const;
  bool open_url(const std::string& url);
  std::vector<std::string> opened_urls() const;
  // What the device shows when open_url names a scheme no application here
  // answers (the store's "itms-apps:" and "itms:"): the installed handler
  // runs on the calling thread after the URL is recorded.
  using UnansweredUrlHandler = std::function<void(const std::string& url)>;
  void set_unanswered_url_handler(UnansweredUrlHandler handler);

  // A URL of the application's own scheme that the device asks it to open
  // (another application's link, a scripted session's `open`): handed to the
  // installed handler on the calling thread; false without one or when the
  // handler refuses it.
  using IncomingUrlHandler = std::function<bool(const std::string& url)>;
  void set_incoming_url_handler(IncomingUrlHandler handler);
  bool handle_incoming_url(const std::string& url);

private:
  IncomingUrlHandler m_incoming_url_handler; // guarded by m_mutex
  UnansweredUrlHandler m_unanswered_url_handler; // guarded by m_mutex
  struct Scheduled {
    LocalNotification notification;
    std::shared_ptr<Clock> clock;
    Clock::TimerId timer = 0;
  };

  void change_state(ApplicationState to, const char* notification, void (ApplicationDelegate::*call)());
  void arm_local_locked(Scheduled& entry);
  void on_local_due(std::uint64_t id);
  void on_background_expiry(std::uint64_t generation);
  template <class F>
  void tell_delegate_on_main(F call);

  const std::shared_ptr<NotificationCenter> m_center;
  // Lets clock callbacks and queued blocks see that the application is gone.
  const std::shared_ptr<Application*> m_alive = std::make_shared<Application*>(this);
  mutable std::mutex m_mutex;
  std::weak_ptr<ApplicationDelegate> m_delegate;           // guarded by m_mutex
  ApplicationState m_state = ApplicationState::kActive;    // guarded by m_mutex
  std::map<BackgroundTaskId, std::function<void()>> m_background_tasks; // guarded by m_mutex
  BackgroundTaskId m_next_task = 1;                        // guarded by m_mutex
  std::optional<TimePoint> m_background_since;             // guarded by m_mutex
  std::uint64_t m_background_generation = 0;               // guarded by m_mutex
  std::int64_t m_badge = 0;                                // guarded by m_mutex
  RemoteRegistrar m_registrar;                             // guarded by m_mutex
  std::map<std::uint64_t, Scheduled> m_scheduled;          // guarded by m_mutex
  std::vector<LocalNotification> m_delivered;              // guarded by m_mutex
  std::uint64_t m_next_notification = 1;                   // guarded by m_mutex
  std::vector<std::string> m_opened_urls;                  // guarded by m_mutex
};

} // namespace platform::foundation
