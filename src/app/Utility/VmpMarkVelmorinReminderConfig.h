#pragma once
// Where the rating reminder keeps its record: a dictionary that a concrete
// store persists (the preference manager). The record is nil until a store
// provides one. Thread-safe; used on the main thread.

#include "app/Utility/VmpFoundation.h"

#include <functional>
#include <mutex>

class VmpMarkVelmorinReminderConfig {
public:
  virtual ~VmpMarkVelmorinReminderConfig() = default;

  // A dictionary, or nil.
  pf::Value markReminderCfg() const;
  void setMarkReminderCfg(pf::Value cfg);
  // Edits the record in place; false (nothing done) while it is nil.
  bool updateMarkReminderCfg(const std::function<void(pf::Dictionary&)>& edit);
  // Persists the record; does nothing here.
  virtual void synchronize() {}

private:
  mutable std::mutex m_mutex;
  pf::Value m_cfg; // guarded by m_mutex
};
