#pragma once
// The exit code of a program that ends with std::_Exit (vmkerneld and the
// kernel's test programs: the kernel keeps threads that have no stop, so
// static destructors must not run under them). _Exit skips the sanitizers'
// own exit hooks, so a ThreadSanitizer report or a leak would not change the
// exit code and a test would pass over it. Include this from exactly one
// file of the program (its main) and end with
// std::_Exit(vm_sanitizer_exit_code(rc)). Without a sanitizer it is rc.

#include <cstdio>

#if defined(__SANITIZE_THREAD__)
namespace vm_sanitizer_exit {
// Written by the runtime's report hook only; read once at exit.
inline volatile int g_reports = 0;
} // namespace vm_sanitizer_exit

// Called by ThreadSanitizer for every report it prints (suppressed ones are
// not reported). Not instrumented: it runs inside the runtime.
extern "C" __attribute__((no_sanitize_thread)) void __tsan_on_report(void*) {
  vm_sanitizer_exit::g_reports = vm_sanitizer_exit::g_reports + 1;
}
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// rc, or 66 (the sanitizers' own exit code) when a sanitizer reported.
inline int vm_sanitizer_exit_code(int rc) {
  int reports = 0;
#if defined(__SANITIZE_THREAD__)
  reports = vm_sanitizer_exit::g_reports;
#endif
#if defined(__SANITIZE_ADDRESS__)
  // Address and undefined-behaviour errors already abort; leaks are only
  // looked for at a normal exit.
  if (__lsan_do_recoverable_leak_check() != 0) reports += 1;
#endif
  if (reports == 0) return rc;
  std::fprintf(stderr, "sanitizer: %d report(s); exit code 66\n", reports);
  std::fflush(stderr);
  return 66;
}
