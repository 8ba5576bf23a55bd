#pragma once
// The part of the tuner visitor proxy that holds the media-server locator.
// No lock: the pointer changes only in attach/detach, which, like every call
// through here, run under the tracker visitors proxy's lock.

#include <string>

#include "kernel/session/iTunerVisitor.h"

class CVmTunerVisitorStub {
public:
  virtual ~CVmTunerVisitorStub() = default;
  // The locator's answer, or -1 without a locator.
  int add_task(const std::string& hash, int32_t value) {
    return m_locator != nullptr ? m_locator->add_task(hash, value) : -1;
  }
  int remove_task(const std::string& hash) { return m_locator != nullptr ? m_locator->remove_task(hash) : -1; }

protected:
  iTunerVisitor* m_locator = nullptr; // not owned
};
