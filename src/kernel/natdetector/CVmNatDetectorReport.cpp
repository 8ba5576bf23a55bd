/*
 * Formats the detector's outcomes as text and passes them to the report sink. Decided types and
 * failures go out twice, as a record and as an http line, while analysis details and response
 * times are records only. The text builders are kept apart from the sending, so they can be called
 * without reporting anything.
 */
#include "kernel/natdetector/CVmNatDetectorReport.h"

#include <cstdio>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/natdetector/VmNatReportSink.h"

namespace {

constexpr size_t kTextSize = 512;

// The format reaches snprintf as a variable, so arguments must be matched to it by hand in number,
// order and type. Text beyond 511 characters is cut, and the result stays terminated.
template <typename... Args>
std::string print(const char* format, Args... args) {
  char buffer[kTextSize] = {};
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

unsigned ip_of(const sockaddr_in& a) { return a.sin_addr.s_addr; }
// Not converted to host order: on a little-endian machine port 8000 (0x1F40) is printed as 16415
// (0x401F).
unsigned port_of(const sockaddr_in& a) { return a.sin_port; }

} // namespace

CVmNatDetectorReport& CVmNatDetectorReport::instance() {
  static CVmNatDetectorReport report;
  return report;
}

std::string CVmNatDetectorReport::nat_info_record(const VM::nataddr& n, int dect, uint32_t ns,
                                                  uint32_t ns3) {
  const sockaddr_in pub = n.get_public_address();
  const sockaddr_in local = n.get_local_address();
  return print("dt=nat_info&pip=%u&ppt=%u&lip=%u&lpt=%u&nt=%d&dect=%d&ns=%u&ns3=%u", ip_of(pub),
               port_of(pub), ip_of(local), port_of(local), n.get_nat_type(), dect,
               static_cast<unsigned>(ns), static_cast<unsigned>(ns3));
}

std::string CVmNatDetectorReport::nat_info_line(int ok, int type, int det, const VM::nataddr* n,
                                                uint32_t ns, uint32_t ns3) {
  // A failure has no record to show, so a default one supplies the address fields when n is null.
  const VM::nataddr empty;
  const VM::nataddr& r = n != nullptr ? *n : empty;
  const sockaddr_in pub = r.get_public_address();
  const sockaddr_in local = r.get_local_address();
  const CVpGlobalInfo& info = global_info();
  return print("/PC/nat_info?rprotocol=1*_*ok=%d*_*nattype=%d*_*det=%d*_*pip=%u*_*ppt=%u*_*lip=%u"
               "*_*lpt=%u*_*ns=%u*_*ns3=%u*_*dev=%s*_*uver=%s",
               ok, type, det, ip_of(pub), port_of(pub), ip_of(local), port_of(local),
               static_cast<unsigned>(ns), static_cast<unsigned>(ns3), info.platform_name().c_str(),
               info.ui_version().c_str());
}

void CVmNatDetectorReport::report_nat_info(const VM::nataddr& n, int dect, uint32_t ns,
                                           uint32_t ns3) {
  nat_reports().record(nat_info_record(n, dect, ns, ns3));
  nat_reports().http(nat_info_line(0, n.get_nat_type(), dect, &n, ns, ns3));
}

// Each known code raises one flag: code 3 gives dnsf=1, ipe=0, ioe=0. Another code would leave all
// three at 0 but still appear as ok in the http line, where a decided type reports 0.
void CVmNatDetectorReport::report_detect_failure(int code, int type) {
  const int dnsf = code == kNoServer ? 1 : 0;
  const int ipe = code == kNoType ? 1 : 0;
  const int ioe = code == kSendRefused ? 1 : 0;
  nat_reports().record(print("dt=nat_detfail&dnsf=%d&ipe=%d&ioe=%d&nt=%d", dnsf, ipe, ioe, type));
  nat_reports().http(nat_info_line(code, type, 1, nullptr, 0, 0));
}

void CVmNatDetectorReport::report_detect_info(int idx, int info, int type,
                                              const std::array<uint32_t, 2>& servers,
                                              const std::array<NatDetector::SNatResp, 4>& a) {
  const auto ip = [](const NatDetector::SNatResp& r) { return static_cast<unsigned>(r.address); };
  const auto port = [](const NatDetector::SNatResp& r) { return static_cast<unsigned>(r.port); };
  // Answers 0 and 1 belong to the first server and 2 and 3 to the second, so each flag tells
  // whether either port of that server had an answer marked early.
  const int res1 = (a[0].early || a[1].early) ? 1 : 0;
  const int res2 = (a[2].early || a[3].early) ? 1 : 0;
  nat_reports().record(print("dt=nat_detinfo&info=%d&nt=%d&pip1=%u&pt1=%u&pip2=%u&pt2=%u&ser1=%u"
                             "&ser2=%u&pip3=%u&pt3=%u&pip4=%u&pt4=%u&res1=%d&res2=%d&idx=%d",
                             info, type, ip(a[0]), port(a[0]), ip(a[1]), port(a[1]),
                             static_cast<unsigned>(servers[0]), static_cast<unsigned>(servers[1]),
                             ip(a[2]), port(a[2]), ip(a[3]), port(a[3]), res1, res2, idx));
}

void CVmNatDetectorReport::report_response_time(int rt, uint32_t server_address) {
  nat_reports().record(
      print("dt=nat_detresp&&rt=%d&sip=%d", rt, static_cast<int32_t>(server_address)));
}
