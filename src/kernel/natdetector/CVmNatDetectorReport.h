#pragma once
// The NAT detector's statistics: "dt=nat_info", "dt=nat_detfail",
// "dt=nat_detinfo" and "dt=nat_detresp" records and the "/PC/nat_info" line.
// Addresses and ports are printed as their network-byte-order values read as
// host integers. Holds nothing; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/natdetector/SNatResp.h"
#include "kernel/natdetector/nataddr.h"

class CVmNatDetectorReport {
public:
  // Failure codes of report_detect_failure.
  static constexpr int kNoServer = 3;
  static constexpr int kNoType = 5;
  static constexpr int kSendRefused = 6;

  static CVmNatDetectorReport& instance();

  // A decided type (dect 1 from the servers, 2 from peer addresses), or the
  // tenth undecided cycle in a row. ns, ns3: the two servers (0 when absent).
  void report_nat_info(const VM::nataddr& n, int dect, uint32_t ns, uint32_t ns3);
  // A failure: code 3 no server registered, 5 no type found, 6 send refused.
  void report_detect_failure(int code, int type);
  // After an analysis without a type. `answers`: the first server's answers
  // at the first and second port, then the second server's (missing ones
  // empty); `servers`: the two server addresses (0 for a missing one).
  void report_detect_info(int idx, int info, int type, const std::array<uint32_t, 2>& servers,
                          const std::array<NatDetector::SNatResp, 4>& answers);
  // The milliseconds from a request's send to the decoding of its answer.
  void report_response_time(int rt, uint32_t server_address);

  // The texts, built without sending (the report operations send these).
  static std::string nat_info_record(const VM::nataddr& n, int dect, uint32_t ns, uint32_t ns3);
  static std::string nat_info_line(int ok, int type, int det, const VM::nataddr* n, uint32_t ns,
                                   uint32_t ns3);
};
