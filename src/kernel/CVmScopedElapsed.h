#pragma once
// A stack probe that reports slow sections: it records the kernel clock when
// built and, when finished (explicitly or on destruction), writes log message
// 601 "probe|elapsed|start|end" if more than `threshold_ms` passed. Times are
// kept as signed 32-bit kernel milliseconds, as the log line carries them.
// Probe ids in use: 5 a thread-pool pass (500 ms), 3 the shutdown (200 ms).

#include <cstdint>

class CVmScopedElapsed {
public:
  CVmScopedElapsed(uint32_t probe_id, int32_t threshold_ms);
  ~CVmScopedElapsed() { finish(); }
  CVmScopedElapsed(const CVmScopedElapsed&) = delete;
  CVmScopedElapsed& operator=(const CVmScopedElapsed&) = delete;

  // Records the end time and reports once; later calls change nothing.
  // Returns the elapsed milliseconds.
  int32_t finish();
  // Meaningful after finish(): whether the section exceeded the threshold.
  bool over_threshold() const { return m_finished && elapsed() > m_threshold_ms; }
  int32_t elapsed() const {
    return static_cast<int32_t>(static_cast<uint32_t>(m_end) - static_cast<uint32_t>(m_start));
  }

private:
  int32_t m_start;
  int32_t m_end = 0;
  const int32_t m_threshold_ms;
  const uint32_t m_probe_id;
  bool m_finished = false;
};
