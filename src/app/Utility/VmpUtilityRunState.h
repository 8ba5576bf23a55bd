#pragma once
// The run-long answers that the utility library's class operations keep
// (the login, the system answers, the retina answer). Each lives in its
// class's source; this header lets the test-only library of testing/ forget
// them as a new run would, so that no program carries the resets.

#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_SystemInfo.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vmp_utility_state {

struct LoginUtilityState {
  std::mutex mutex;
  std::shared_ptr<LoginInfoEntity> login; // guarded by mutex
  std::string path;                       // guarded by mutex; empty until computed
};
LoginUtilityState& login_utility_state(); // VMLoginUtility.cpp

struct UtilitySystemInfoState {
  std::mutex mutex;
  std::shared_ptr<IAppInfoProvider> provider;            // guarded by mutex
  std::optional<std::vector<std::string>> platform_type; // guarded by mutex
  std::optional<VmpRect> portrait;                       // guarded by mutex
};
UtilitySystemInfoState& utility_system_info_state(); // VMUtility_SystemInfo.cpp

struct RetinaState {
  std::mutex mutex;
  std::optional<bool> answer; // guarded by mutex
};
RetinaState& retina_state(); // IdentifierAddition.cpp

} // namespace vmp_utility_state
