/*
 * Wakes a transfer's curl poll under a mutex until detach() clears the handle.
 */
#include "app/Utility/VmpHttpTransferSignal.h"

void VmpHttpTransferSignal::wake() {
  std::lock_guard lock(m_mutex);
  if (m_multi != nullptr) curl_multi_wakeup(m_multi);
}

void VmpHttpTransferSignal::detach() {
  std::lock_guard lock(m_mutex);
  m_multi = nullptr;
}
