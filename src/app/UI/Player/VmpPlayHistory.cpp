/*
 * Stamps an unset time once and keeps it, so repeated reads agree.
 */
#include "app/UI/Player/VmpPlayHistory.h"

#include "app/UI/Player/VmpPlayHistoryManager.h"

const std::string& VmpPlayHistory::startPlayTime() const {
  if (m_startPlayTime.empty()) m_startPlayTime = VmpPlayHistoryManager::getCurrentTime();
  return m_startPlayTime;
}
