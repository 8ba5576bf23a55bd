/*
 * Guards one record with a mutex and keeps it either a dictionary or nil, whatever value is handed
 * in.
 */
#include "app/Utility/VmpMarkVelmorinReminderConfig.h"

pf::Value VmpMarkVelmorinReminderConfig::markReminderCfg() const {
  std::lock_guard lock(m_mutex);
  return m_cfg;
}

void VmpMarkVelmorinReminderConfig::setMarkReminderCfg(pf::Value cfg) {
  std::lock_guard lock(m_mutex);
  m_cfg = cfg.if_dictionary() ? std::move(cfg) : pf::Value();
}

// `edit` runs with the mutex held, so it must not call this object's record methods.
bool VmpMarkVelmorinReminderConfig::updateMarkReminderCfg(const std::function<void(pf::Dictionary&)>& edit) {
  std::lock_guard lock(m_mutex);
  auto* dict = m_cfg.if_dictionary();
  if (!dict) return false;
  edit(*dict);
  return true;
}
