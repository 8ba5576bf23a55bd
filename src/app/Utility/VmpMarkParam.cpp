/*
 * Keeps the rating counters in the user defaults and turns the stored times into whole hours and
 * days. A launch should be counted before prompts are, because countLaunch zeroes the per-version
 * prompt count when the version has changed. After that popMark records a prompt, action records
 * the answer, and sendCommentRecord calls whatever sender is installed. That sender is the one
 * piece of state held in memory, and a mutex guards it.
 */
#include "app/Utility/VmpMarkParam.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpFoundation.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"

#include <ctime>
#include <mutex>

namespace {

double now() { return platform::Clock::current()->wall_now().seconds_since_1970; }

// The counters stored as 32-bit floats keep that precision.
double as_float(double v) { return static_cast<double>(static_cast<float>(v)); }

// The mutex and the sender slot are allocated once and never destroyed, so a call late in process
// shutdown still finds them.
std::mutex& sender_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::function<void()>& sender_slot() {
  static auto* s = new std::function<void()>();
  return *s;
}

} // namespace

void VmpMarkParam::startApp() {
  countLaunch();
  VmpAppStores::defaults().set("kCurWatchDuration", 0.0);
}

void VmpMarkParam::countLaunch() {
  auto& d = VmpAppStores::defaults();
  const std::string version = VMUtility_SystemInfo::appVersion();
  if (d.string_for_key("kAppVersion") != version) {
    d.set("kAppVersion", version);
    d.set("kCurrentVerPopMark", 0);
  }
  // Written once, when nothing is stored yet. A 32-bit float has steps of 128 seconds at
  // present-day times, so the stored moment can be up to 64 seconds off.
  if (d.object("kFirstInstall").is_nil()) d.set("kFirstInstall", as_float(now()));
  d.set("kStartApp", d.integer_for_key("kStartApp") + 1);
}

void VmpMarkParam::watchDuartion(double seconds) {
  auto& d = VmpAppStores::defaults();
  const double hours = seconds / 3600.0;
  d.set("kTotalWatchDuration", as_float(d.double_for_key("kTotalWatchDuration") + hours));
  d.set("kCurWatchDuration", as_float(d.double_for_key("kCurWatchDuration") + hours));
}

void VmpMarkParam::popMark() {
  auto& d = VmpAppStores::defaults();
  d.set("kPopMark", d.integer_for_key("kPopMark") + 1);
  d.set("kCurrentVerPopMark", d.integer_for_key("kCurrentVerPopMark") + 1);
  d.set("kPopMarkTime", as_float(now()));
}

void VmpMarkParam::action(std::int64_t code) {
  auto& d = VmpAppStores::defaults();
  // Kept as a whole number of seconds, not as a float, so the hours since the answer do not suffer
  // that rounding.
  d.set("kActionTime", static_cast<std::int64_t>(now()));
  d.set("kActionCode", code);
}

int VmpMarkParam::curSystemDuartion() {
  const auto t = static_cast<std::time_t>(now());
  std::tm local{};
  ::localtime_r(&t, &local);
  return local.tm_hour;
}

std::int64_t VmpMarkParam::curWatchDuartion() { return VmpAppStores::defaults().integer_for_key("kCurWatchDuration"); }
std::int64_t VmpMarkParam::totalWatchDuartion() {
  return VmpAppStores::defaults().integer_for_key("kTotalWatchDuration");
}
std::int64_t VmpMarkParam::startAppCount() { return VmpAppStores::defaults().integer_for_key("kStartApp"); }
std::int64_t VmpMarkParam::allVerPopMarkCount() { return VmpAppStores::defaults().integer_for_key("kPopMark"); }
std::int64_t VmpMarkParam::curVerPopMarkCount() {
  return VmpAppStores::defaults().integer_for_key("kCurrentVerPopMark");
}

std::int64_t VmpMarkParam::sinceFirstInstallTime() {
  const pf::Value first = VmpAppStores::defaults().object("kFirstInstall");
  if (first.is_nil()) return 0;
  // The fraction is cut off: 3 days and 5 hours give 3.
  return static_cast<std::int64_t>((now() - first.to_double()) / 3600.0 / 24.0);
}

std::int64_t VmpMarkParam::sinceLastPopupTime() {
  const pf::Value last = VmpAppStores::defaults().object("kActionTime");
  if (last.is_nil()) return 0;
  return static_cast<std::int64_t>((now() - last.to_double()) / 3600.0);
}

std::int64_t VmpMarkParam::actionCode() {
  const pf::Value code = VmpAppStores::defaults().object("kActionCode");
  // -1 keeps "no answer yet" apart from a stored 0, which means refused.
  return code.is_nil() ? -1 : code.to_int();
}

double VmpMarkParam::actionTime() { return now(); }

void VmpMarkParam::setCommentRecordSender(std::function<void()> sender) {
  std::lock_guard lock(sender_mutex());
  sender_slot() = std::move(sender);
}

void VmpMarkParam::sendCommentRecord() {
  std::function<void()> sender;
  {
    std::lock_guard lock(sender_mutex());
    // The sender is copied under the lock and called after it is released, so a sender that
    // installs another one does not deadlock on the mutex.
    sender = sender_slot();
  }
  if (sender) sender();
}
