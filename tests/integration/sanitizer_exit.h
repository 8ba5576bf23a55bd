#pragma once
// The exit of a test program that ends with std::_Exit (its kernel keeps
// threads that have no stop, so static destructors must not run under them).
// _Exit skips the sanitizers' own exit hooks, so a ThreadSanitizer report or
// a leak would not change the exit code and would fail nothing. Include this
// from exactly one file of the program (its main) and end with
// std::_Exit(vm_test_exit_code(rc)).

#include <cstdio>

#if defined(__SANITIZE_THREAD__)
namespace vm_test_sanitizer {
// Written by the runtime's report hook only; read once at exit.
inline volatile int g_reports = 0;
} // namespace vm_test_sanitizer

// Called by ThreadSanitizer for every report it prints (suppressed ones are
// not reported). Not instrumented: it runs inside the runtime.
extern "C" __attribute__((no_sanitize_thread)) void __tsan_on_report(void*) {
  vm_test_sanitizer::g_reports = vm_test_sanitizer::g_reports + 1;
}
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// rc, or 66 (the sanitizers' own exit code) when a sanitizer reported.
inline int vm_test_exit_code(int rc) {
  int reports = 0;
#if defined(__SANITIZE_THREAD__)
  reports = vm_test_sanitizer::g_reports;
#endif
#if defined(__SANITIZE_ADDRESS__)
  // Address and undefined-behaviour errors already abort; leaks are only
  // looked for at a normal exit.
  if (__lsan_do_recoverable_leak_check() != 0) reports += 1;
#endif
  if (reports == 0) return rc;
  std::fprintf(stderr, "sanitizer: %d report(s); failing the test program\n", reports);
  std::fflush(stderr);
  return 66;
}
