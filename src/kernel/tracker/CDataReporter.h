#pragma once
// The job that sends one statistics record as one UDP datagram to the
// session's collector. It waits until the session is ready, drops a record
// the policy refuses, and appends the common suffix (sid, pgid, mac, vv)
// once, before its first send. Runs on the UDP reporter's reactor thread.

#include <cstdint>
#include <string>

#include "kernel/tracker/CJobBase.h"
#include "kernel/tracker/CUDPBase.h"

class CDataReporter : public CUDPBase, public CJobBase {
public:
  // interval_s: seconds the record has per attempt; retry_limit: attempts
  // after the first (CJobBase::kUnlimited: without end).
  CDataReporter(std::string record, uint64_t interval_s, uint64_t retry_limit, uint32_t vv,
                std::string mac);

  int Run() override;
  const std::string& Text() const { return m_text; }

  // The next pgid (first 1); advanced by each suffix.
  static uint64_t NextPgid();
  static void ResetPgid(); // tests

private:
  void AppendSuffix();

  std::string m_text;
  bool m_suffixed = false;
  uint64_t m_vv;
  std::string m_mac;
  int m_allowed = -1;
};
