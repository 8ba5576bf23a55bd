#pragma once
// VM::timer: a stopwatch on the kernel clock. Started on construction;
// elapsed() answers seconds since the start (or the last restart) as a double.

#include <cstdint>

#include "foundation/VmClock.h"

namespace VM {

class timer {
public:
  timer() : m_start(now_ms()) {}
  void restart() { m_start = now_ms(); }
  double elapsed() const { return static_cast<double>(now_ms() - m_start) / 1000.0; }
  int64_t elapsed_ms() const { return now_ms() - m_start; }

private:
  int64_t m_start;
};

// A stopwatch of the processor time the process has used, on the kernel
// clock (a test clock moves it as it moves the time).
class cpu_timer {
public:
  cpu_timer() : m_start(process_cpu_ms()) {}
  void restart() { m_start = process_cpu_ms(); }
  double elapsed() const { return static_cast<double>(process_cpu_ms() - m_start) / 1000.0; }
  int64_t elapsed_ms() const { return process_cpu_ms() - m_start; }

private:
  int64_t m_start;
};

} // namespace VM
