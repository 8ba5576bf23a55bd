#pragma once
// What the platform tells the application's delegate. Every call arrives on
// the main thread; the defaults do nothing.

#include "platform/LocalNotification.h"
#include "platform/Value.h"

#include <string>

namespace platform::foundation {

class ApplicationDelegate {
public:
  virtual ~ApplicationDelegate() = default;

  virtual void will_resign_active() {}
  virtual void did_enter_background() {}
  virtual void will_enter_foreground() {}
  virtual void did_become_active() {}
  virtual void will_terminate() {}

  virtual void did_register_for_remote_notifications(const Data& /*device_token*/) {}
  virtual void did_fail_to_register_for_remote_notifications(const std::string& /*error*/) {}
  virtual void did_receive_remote_notification(const Dictionary& /*payload*/) {}
  virtual void did_receive_local_notification(const LocalNotification& /*notification*/) {}
};

} // namespace platform::foundation
