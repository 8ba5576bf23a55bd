#pragma once
// The link between a running transfer and the things that stop it from other
// threads: cancel() of its request and the platform-clock deadlines (time-out,
// low speed, the whole-transfer bound). Each of them marks the signal and
// wakes the transfer's poll, so a stop is seen at once rather than at
// libcurl's next progress call.
// Shared by the transfer (which detaches it before its multi handle goes), the
// request and the clock callbacks. Thread-safe.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class VmpHttpTransferSignal {
public:
  explicit VmpHttpTransferSignal(CURLM* multi) : m_multi(multi) {}

  // Wakes the transfer's poll; a no-op once detached.
  void wake();
  void markTimedOut() {
    m_timedOut.store(true);
    wake();
  }
  // The low-speed check's time-out: the transfer moved too little for too long.
  void markTooSlow() {
    m_tooSlow.store(true);
    markTimedOut();
  }
  bool timedOut() const { return m_timedOut.load(); }
  bool tooSlow() const { return m_tooSlow.load(); }
  // Body and upload bytes moved so far (the low-speed check reads them).
  void setBytesMoved(uint64_t bytes) { m_bytesMoved.store(bytes); }
  uint64_t bytesMoved() const { return m_bytesMoved.load(); }
  // Forgets the multi handle. REQUIRES: called by the transfer before it
  // cleans the handle up.
  void detach();

private:
  mutable std::mutex m_mutex;
  CURLM* m_multi;              // guarded by m_mutex; not owned
  std::atomic<bool> m_timedOut{false};
  std::atomic<bool> m_tooSlow{false};
  std::atomic<uint64_t> m_bytesMoved{0};
};
