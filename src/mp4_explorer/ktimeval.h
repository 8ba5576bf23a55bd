#pragma once
// vmk::ktimeval: seconds and microseconds, kept normalised (microseconds
// within +-999,999 and of the same sign as the seconds). The current time is
// read from the kernel clock's wall time, so tests can install a manual clock.

#include <cstdint>

namespace vmk {

class ktimeval {
public:
  ktimeval() = default;
  ktimeval(int64_t sec, int64_t usec);

  // The current wall time; (-1, 0) when the clock cannot be read.
  static ktimeval now();

  int64_t sec() const { return m_sec; }
  int64_t usec() const { return m_usec; }
  void sec(int64_t value) { m_sec = value; }
  void usec(int64_t value) { m_usec = value; }
  bool is_zero() const { return m_sec == 0 && m_usec == 0; }
  int64_t to_ms() const { return m_sec * 1000 + m_usec / 1000; }

  ktimeval operator+(const ktimeval& other) const;
  bool operator<(const ktimeval& other) const;
  bool operator>(const ktimeval& other) const { return other < *this; }
  bool operator==(const ktimeval& other) const {
    return m_sec == other.m_sec && m_usec == other.m_usec;
  }
  bool operator!=(const ktimeval& other) const { return !(*this == other); }

private:
  void normalize();

  int64_t m_sec = 0;
  int64_t m_usec = 0;
};

} // namespace vmk
