/*
 * Builds second and microsecond pairs from a millisecond clock, adds them and orders them. The
 * comparison goes field by field and so relies on normalised operands, which the constructor
 * produces and the plain field setters do not.
 */
#include "mp4_explorer/ktimeval.h"

#include "foundation/VmClock.h"

namespace vmk {

namespace {
constexpr int64_t kUsecPerSec = 1000000;
}

ktimeval::ktimeval(int64_t sec, int64_t usec) : m_sec(sec), m_usec(usec) { normalize(); }

ktimeval ktimeval::now() {
  const int64_t ms = now_ms_absolute();
  if (ms < 0) return ktimeval(-1, 0);
  return ktimeval(ms / 1000, (ms % 1000) * 1000);
}

ktimeval ktimeval::operator+(const ktimeval& other) const {
  return ktimeval(m_sec + other.m_sec, m_usec + other.m_usec);
}

bool ktimeval::operator<(const ktimeval& other) const {
  if (m_sec != other.m_sec) return m_sec < other.m_sec;
  return m_usec < other.m_usec;
}

void ktimeval::normalize() {
  // Carry whole seconds first so that huge microsecond values cost one step.
  if (m_usec <= -kUsecPerSec || m_usec >= kUsecPerSec) {
    m_sec += m_usec / kUsecPerSec;
    m_usec %= kUsecPerSec;
  }
  // Gives both fields one sign: (3, -200000) becomes (2, 800000), and (-3, 200000) becomes (-2,
  // -800000).
  if (m_sec > 0 && m_usec < 0) {
    --m_sec;
    m_usec += kUsecPerSec;
  } else if (m_sec < 0 && m_usec > 0) {
    ++m_sec;
    m_usec -= kUsecPerSec;
  }
}

} // namespace vmk
