/*
 * Makes one lookup per step: address 0 keeps the job queued for the next pass, and any other
 * address opens the session and finishes the job.
 */
#include "kernel/tracker/CCollectorLookup.h"

#include <arpa/inet.h>

#include "kernel/common/VmNet.h"
#include "kernel/tracker/CReportPolicy.h"

CCollectorLookup::CCollectorLookup(std::string host, uint16_t port)
    : m_host(std::move(host)), m_port(port) {
  SetMaxRetryCount(kUnlimited);
}

int CCollectorLookup::Run() {
  const uint32_t address = resolve_host(m_host);
  if (address == 0) return 0;
  report_session_set(0, address, htons(m_port), 1);
  return 1;
}
