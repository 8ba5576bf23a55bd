#pragma once
// The job that makes the report session ready: it resolves the collector
// named by the settings "stat_udp_host" / "stat_udp_port" (empty port: the
// reporter's configured port) and opens the session with sid 0 and a default
// decision that sends every type. Until the name resolves, the lookup is
// repeated on every reactor pass and records wait. Runs on the UDP reporter's
// reactor thread (the lookup blocks it).

#include <cstdint>
#include <string>

#include "kernel/tracker/CJobBase.h"

class CCollectorLookup : public CJobBase {
public:
  CCollectorLookup(std::string host, uint16_t port);
  int Run() override;

private:
  std::string m_host;
  uint16_t m_port; // host order
};
