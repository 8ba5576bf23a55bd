/*
 * Each method empties the cached answers of one shared state object while holding that object's
 * mutex, so other holders of the mutex never see them half cleared.
 */
#include "app/Utility/testing/VmpUtilityTestAccess.h"

#include "app/Utility/VmpUtilityRunState.h"

void VmpUtilityTestAccess::forgetLogin() {
  auto& s = vmp_utility_state::login_utility_state();
  std::lock_guard lock(s.mutex);
  s.login.reset();
  s.path.clear();
}

void VmpUtilityTestAccess::forgetSystemInfo() {
  auto& s = vmp_utility_state::utility_system_info_state();
  std::lock_guard lock(s.mutex);
  s.provider.reset();
  s.platform_type.reset();
  s.portrait.reset();
}

void VmpUtilityTestAccess::forgetRetina() {
  auto& s = vmp_utility_state::retina_state();
  std::lock_guard lock(s.mutex);
  s.answer.reset();
}
