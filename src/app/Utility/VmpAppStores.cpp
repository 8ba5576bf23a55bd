/*
 * Lends out an installed replacement store, or the platform's own when the pointer is null. The
 * atomics hold bare pointers and own nothing.
 */
#include "app/Utility/VmpAppStores.h"

#include <atomic>

namespace pf = platform::foundation;

namespace {
std::atomic<pf::UserDefaults*> g_defaults{nullptr};
std::atomic<pf::NotificationCenter*> g_center{nullptr};
} // namespace

pf::UserDefaults& VmpAppStores::defaults() {
  // One load serves both the test and the dereference, so a concurrent store cannot slip null in
  // between.
  pf::UserDefaults* d = g_defaults.load();
  return d ? *d : pf::UserDefaults::standard();
}

pf::NotificationCenter& VmpAppStores::center() {
  pf::NotificationCenter* c = g_center.load();
  return c ? *c : pf::NotificationCenter::default_center();
}

void VmpAppStores::useDefaults(pf::UserDefaults* defaults) { g_defaults.store(defaults); }

void VmpAppStores::useCenter(pf::NotificationCenter* center) { g_center.store(center); }
