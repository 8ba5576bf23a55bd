#pragma once
// The stores the application context reads and writes: the user defaults
// and the notification center. The standard defaults and the default center
// unless a test (or tool) puts its own in place; replacing them is not
// synchronised with users, so do it before any user runs.

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

class VmpAppStores {
public:
  static platform::foundation::UserDefaults& defaults();
  static platform::foundation::NotificationCenter& center();
  // nullptr restores the default. The objects must outlive their use.
  static void useDefaults(platform::foundation::UserDefaults* defaults);
  static void useCenter(platform::foundation::NotificationCenter* center);
};
