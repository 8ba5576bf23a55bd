#pragma once
// Test access to the run-long answers of the utility library's class
// operations: each call forgets one of them, as a new run would, so that the
// next case starts afresh. In the test-only library vm_app_utility_testing,
// which no program links.

struct VmpUtilityTestAccess {
  // VMLoginUtility: the in-memory login and the cached path of its file.
  static void forgetLogin();
  // VMUtility_SystemInfo: the provider, the platform type array and the
  // portrait bounds.
  static void forgetSystemInfo();
  // IdentifierAddition: the retina answer.
  static void forgetRetina();
};
