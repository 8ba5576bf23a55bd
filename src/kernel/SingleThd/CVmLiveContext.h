#pragma once
// CVmLiveContext: the data context of live tasks. It hands allocation
// straight to the request strategy and narrows the interest span; the chunk
// window, read index and first missing chunk keep the "does not apply"
// answers of CVmContextBase until they are built here.

#include "kernel/SingleThd/CVmContextBase.h"

class CVmLiveContext : public CVmContextBase {
public:
  static constexpr int32_t kNarrowInterestSpan = 12;

  int32_t narrow_interest_span() override {
    m_interest_span = kNarrowInterestSpan;
    return m_interest_span;
  }
  int32_t interest_span() const { return m_interest_span; }

private:
  int32_t m_interest_span = 0;
};
