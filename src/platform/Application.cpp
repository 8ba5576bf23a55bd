/*
 * Keeps the application's state, background tasks, badge, notifications and URL handlers behind
 * one mutex, and reports changes to the delegate. State changes call the delegate directly on the
 * caller's thread, while pushes, registration results and opened notifications are queued to the
 * main queue. Timers for background expiry and local notifications also hop from the clock to the
 * main queue before they touch the object. Delegate calls, posts and installed handlers run after
 * the mutex is released, because it is not recursive and they may call back into this object.
 * Deferred work holds a weak m_alive and does nothing once that has expired.
 */
#include "platform/Application.h"

#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::foundation {

Application& Application::shared() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed. The
  // empty deleter is needed because the default center is only borrowed here.
  static auto* app = new Application(
      std::shared_ptr<NotificationCenter>(&NotificationCenter::default_center(), [](NotificationCenter*) {}));
  return *app;
}

Application::Application(std::shared_ptr<NotificationCenter> center) : m_center(std::move(center)) {}

Application::~Application() {
  std::lock_guard lock(m_mutex);
  // Each timer is cancelled on the clock that issued it, which need not be the current one by now.
  for (auto& [id, entry] : m_scheduled)
    if (entry.clock && entry.timer) entry.clock->cancel(entry.timer);
}

void Application::set_delegate(std::weak_ptr<ApplicationDelegate> delegate) {
  std::lock_guard lock(m_mutex);
  m_delegate = std::move(delegate);
}

ApplicationState Application::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

// The delegate is looked up when the block runs, not when it is queued: one installed in between
// gets the call, and without one the call is dropped. The shared pointer keeps the delegate alive
// for the length of the call.
template <class F>
void Application::tell_delegate_on_main(F call) {
  std::weak_ptr<Application*> alive = m_alive;
  dispatch::main_queue()->async([alive, call] {
    auto app = alive.lock();
    if (!app) return;
    std::shared_ptr<ApplicationDelegate> delegate;
    {
      std::lock_guard lock((*app)->m_mutex);
      delegate = (*app)->m_delegate.lock();
    }
    if (delegate) call(*delegate);
  });
}

// The state is stored before anyone is told, so the delegate and the center's observers already
// read the new value from state(). The delegate hears of it before the observers do.
void Application::change_state(ApplicationState to, const char* notification, void (ApplicationDelegate::*call)()) {
  std::shared_ptr<ApplicationDelegate> delegate;
  {
    std::lock_guard lock(m_mutex);
    m_state = to;
    delegate = m_delegate.lock();
  }
  if (delegate) ((*delegate).*call)();
  m_center->post(notification);
}

void Application::enter_background() {
  if (state() == ApplicationState::kBackground) return;
  change_state(ApplicationState::kInactive, kWillResignActiveNotification, &ApplicationDelegate::will_resign_active);
  uint64_t generation = 0;
  // The countdown starts before did_enter_background is called, so time spent in that call uses up
  // the allowance, and background_time_remaining() already gives a real figure inside it.
  auto clock = Clock::current();
  {
    std::lock_guard lock(m_mutex);
    m_background_since = clock->now();
    // Marks this stay in the background. With a first stay numbered 1, the return makes it 2 and
    // the next stay 3, so the timer from stay 1 no longer matches when it fires.
    generation = ++m_background_generation;
  }
  std::weak_ptr<Application*> alive = m_alive;
  // The clock holds this callback until it fires; a strong pointer in it would make the clock keep
  // itself alive.
  std::weak_ptr<Clock> weak_clock = clock;
  clock->schedule(clock->now() + kBackgroundAllowance, [alive, weak_clock, generation] {
    auto c = weak_clock.lock();
    if (!c) return;
    dispatch::deliver(dispatch::main_queue(), [alive, generation] {
      if (auto app = alive.lock()) (*app)->on_background_expiry(generation);
    }, *c);
  });
  change_state(ApplicationState::kBackground, kDidEnterBackgroundNotification,
               &ApplicationDelegate::did_enter_background);
}

// Does nothing unless fully in the background. The countdown is dropped before the delegate is
// called, so background_time_remaining() is back to its maximum during will_enter_foreground. The
// expiry timer is left to fire and is ignored through its generation.
void Application::enter_foreground() {
  if (state() != ApplicationState::kBackground) return;
  {
    std::lock_guard lock(m_mutex);
    m_background_since.reset();
    ++m_background_generation; // the pending expiry no longer applies
  }
  change_state(ApplicationState::kInactive, kWillEnterForegroundNotification,
               &ApplicationDelegate::will_enter_foreground);
  change_state(ApplicationState::kActive, kDidBecomeActiveNotification, &ApplicationDelegate::did_become_active);
}

// Tells the delegate and then the observers; the stored state is left as it was.
void Application::terminate() {
  std::shared_ptr<ApplicationDelegate> delegate;
  {
    std::lock_guard lock(m_mutex);
    delegate = m_delegate.lock();
  }
  if (delegate) delegate->will_terminate();
  m_center->post(kWillTerminateNotification);
}

Application::BackgroundTaskId Application::begin_background_task(std::function<void()> expiration_handler) {
  std::lock_guard lock(m_mutex);
  // Ids start at 1 and go up, so a token never equals kInvalidBackgroundTask, which is 0.
  const BackgroundTaskId id = m_next_task++;
  // An empty handler still counts as an open task; it is only skipped at expiry.
  m_background_tasks.emplace(id, std::move(expiration_handler));
  return id;
}

void Application::end_background_task(BackgroundTaskId id) {
  std::lock_guard lock(m_mutex);
  // Erasing an id that is unknown or already ended does nothing.
  m_background_tasks.erase(id);
}

size_t Application::open_background_tasks() const {
  std::lock_guard lock(m_mutex);
  return m_background_tasks.size();
}

double Application::background_time_remaining() const {
  std::lock_guard lock(m_mutex);
  if (!m_background_since) return std::numeric_limits<double>::max();
  const Duration used = Clock::current()->now() - *m_background_since;
  // Clamped at zero: after 200 s in the background, 180 - 200 = -20 is reported as 0.
  return std::max(0.0, std::chrono::duration<double>(kBackgroundAllowance - used).count());
}

void Application::on_background_expiry(uint64_t generation) {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(m_mutex);
    // Drops a timer from an earlier stay, and also one whose stay has not reached kBackground yet.
    if (generation != m_background_generation || m_state != ApplicationState::kBackground) return;
    // The handlers are copied so they can run without the lock. A handler would normally call
    // end_background_task(), which takes the mutex and erases from this very map. Expiry itself
    // removes no task.
    for (auto& [id, handler] : m_background_tasks)
      if (handler) handlers.push_back(handler);
  }
  PlatformLog::write("application: background time expired with " + std::to_string(handlers.size()) +
                     " task(s) open");
  for (auto& handler : handlers) handler();
}

std::int64_t Application::badge_number() const {
  std::lock_guard lock(m_mutex);
  return m_badge;
}

void Application::set_badge_number(std::int64_t number) {
  std::lock_guard lock(m_mutex);
  m_badge = std::max<std::int64_t>(0, number);
}

void Application::set_remote_registrar(RemoteRegistrar registrar) {
  std::lock_guard lock(m_mutex);
  m_registrar = std::move(registrar);
}

void Application::register_for_remote_notifications() {
  RemoteRegistrar registrar;
  {
    std::lock_guard lock(m_mutex);
    registrar = m_registrar;
  }
  if (!registrar) {
    tell_delegate_on_main([](ApplicationDelegate& d) {
      d.did_fail_to_register_for_remote_notifications("remote notifications are not available");
    });
    return;
  }
  std::weak_ptr<Application*> alive = m_alive;
  // The registrar may answer at once or much later, even after the application is gone, hence the
  // weak pointer. A token means success, and any error text beside it is ignored.
  registrar([alive](std::optional<Data> token, std::string error) {
    auto app = alive.lock();
    if (!app) return;
    if (token)
      (*app)->tell_delegate_on_main([token = *token](ApplicationDelegate& d) { d.did_register_for_remote_notifications(token); });
    else
      (*app)->tell_delegate_on_main([error](ApplicationDelegate& d) { d.did_fail_to_register_for_remote_notifications(error); });
  });
}

void Application::receive_remote_notification(Dictionary payload) {
  tell_delegate_on_main([payload = std::move(payload)](ApplicationDelegate& d) { d.did_receive_remote_notification(payload); });
}

// The caller holds m_mutex and has set the notification's id. The fire date is wall time but the
// timer runs on the clock's own time, so the remaining wait is converted once, here: 60 s ahead
// becomes now + 60 s, and a past date becomes now. The clock is stored with the timer so that a
// later cancel reaches the right one.
void Application::arm_local_locked(Scheduled& entry) {
  auto clock = Clock::current();
  const double wait = entry.notification.fire_date.seconds_since(clock->wall_now());
  const TimePoint deadline = clock->now() + (wait > 0 ? seconds(wait) : Duration::zero());
  std::weak_ptr<Application*> alive = m_alive;
  std::weak_ptr<Clock> weak_clock = clock;
  const uint64_t id = entry.notification.id;
  entry.clock = clock;
  entry.timer = clock->schedule(deadline, [alive, weak_clock, id] {
    auto c = weak_clock.lock();
    if (!c) return;
    dispatch::deliver(dispatch::main_queue(), [alive, id] {
      if (auto app = alive.lock()) (*app)->on_local_due(id);
    }, *c);
  });
}

std::uint64_t Application::schedule_local_notification(LocalNotification notification) {
  std::lock_guard lock(m_mutex);
  // Replaces whatever id the caller left in the notification, so copies of one notification can be
  // scheduled side by side.
  notification.id = m_next_notification++;
  const uint64_t id = notification.id;
  auto& entry = m_scheduled[id];
  entry.notification = std::move(notification);
  arm_local_locked(entry);
  PlatformLog::diagnostic(
      "application: local notification " + std::to_string(id) + " scheduled for " +
      std::to_string(static_cast<long long>(entry.notification.fire_date.seconds_since_1970)) +
      ": " + entry.notification.alert_body);
  return id;
}

void Application::on_local_due(std::uint64_t id) {
  LocalNotification fired;
  std::shared_ptr<ApplicationDelegate> delegate;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_scheduled.find(id);
    // The notification was cancelled after its timer fired but before this block ran.
    if (it == m_scheduled.end()) return;
    fired = it->second.notification;
    if (fired.repeat_interval > 0) {
      // Counts from the planned date, not from now, so late delivery causes no drift: planned for
      // 100 s with an interval of 86400 s and handled at 1000 s, it is next due at 86500 s.
      it->second.notification.fire_date = fired.fire_date.adding(static_cast<double>(fired.repeat_interval));
      arm_local_locked(it->second);
    } else {
      m_scheduled.erase(it);
    }
    // kInactive counts as not active too, so a notification due during a transition is listed as
    // shown.
    if (m_state == ApplicationState::kActive)
      delegate = m_delegate.lock();
    else
      m_delivered.push_back(fired);
  }
  if (delegate) {
    delegate->did_receive_local_notification(fired);
  } else {
    PlatformLog::diagnostic("local notification shown: " + fired.alert_body);
  }
}

std::vector<LocalNotification> Application::scheduled_local_notifications() const {
  std::lock_guard lock(m_mutex);
  std::vector<LocalNotification> out;
  // Ordered by id, which is the order of scheduling, not by fire date.
  for (const auto& [id, entry] : m_scheduled) out.push_back(entry.notification);
  return out;
}

void Application::cancel_local_notification(std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_scheduled.find(id);
  if (it == m_scheduled.end()) return;
  if (it->second.clock && it->second.timer) it->second.clock->cancel(it->second.timer);
  m_scheduled.erase(it);
}

void Application::cancel_all_local_notifications() {
  std::lock_guard lock(m_mutex);
  for (auto& [id, entry] : m_scheduled)
    if (entry.clock && entry.timer) entry.clock->cancel(entry.timer);
  m_scheduled.clear();
}

std::vector<LocalNotification> Application::delivered_local_notifications() const {
  std::lock_guard lock(m_mutex);
  return m_delivered;
}

void Application::open_local_notification(std::uint64_t id) {
  std::optional<LocalNotification> opened;
  {
    std::lock_guard lock(m_mutex);
    // A repeating notification can be listed several times under one id; the oldest entry is taken
    // and the others stay. The loop must stop after the erase, which invalidates the iterator.
    for (auto it = m_delivered.begin(); it != m_delivered.end(); ++it) {
      if (it->id == id) {
        opened = *it;
        m_delivered.erase(it);
        break;
      }
    }
  }
  if (opened) tell_delegate_on_main([n = *opened](ApplicationDelegate& d) { d.did_receive_local_notification(n); });
}

bool Application::can_open_url(const std::string& url) const {
  const auto colon = url.find(':');
  // Needs at least one character before the first colon: "a:b" passes, ":b" and "no scheme" do
  // not. Whether anything answers the scheme is not checked.
  return colon != std::string::npos && colon > 0;
}

// True means the URL had a scheme and was recorded, not that something opened it.
bool Application::open_url(const std::string& url) {
  if (!can_open_url(url)) {
    PlatformLog::write("open URL refused (no scheme): " + url);
    return false;
  }
  PlatformLog::diagnostic("open URL: " + url);
  UnansweredUrlHandler unanswered;
  {
    std::lock_guard lock(m_mutex);
    m_opened_urls.push_back(url);
    const std::string scheme = url.substr(0, url.find(':'));
    // An exact, case-sensitive match; other schemes are only recorded.
    if (scheme == "itms-apps" || scheme == "itms") unanswered = m_unanswered_url_handler;
  }
  if (unanswered) unanswered(url);
  return true;
}

void Application::set_unanswered_url_handler(UnansweredUrlHandler handler) {
  std::lock_guard lock(m_mutex);
  m_unanswered_url_handler = std::move(handler);
}

void Application::set_incoming_url_handler(IncomingUrlHandler handler) {
  std::lock_guard lock(m_mutex);
  m_incoming_url_handler = std::move(handler);
}

bool Application::handle_incoming_url(const std::string& url) {
  IncomingUrlHandler handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_incoming_url_handler;
  }
  // Without a handler the left side is false, so the empty function is never called.
  return handler && handler(url);
}

std::vector<std::string> Application::opened_urls() const {
  std::lock_guard lock(m_mutex);
  return m_opened_urls;
}

} // namespace platform::foundation
