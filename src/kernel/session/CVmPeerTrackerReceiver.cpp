/*
 * Turns the peer-tracker client's callbacks into text. A login reply goes to the statistics
 * record, the dump and, when enabled, the log; the other results go to the dump alone. No state is
 * kept between calls, so their order does not matter here.
 */
#include "kernel/session/CVmPeerTrackerReceiver.h"

#include <arpa/inet.h>

#include <cstdio>

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/session/VmTrackerProxyServices.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
// The same number as in CVmPeerTrackerProxy.cpp, so the proxy's actions and the client's answers
// appear under one category; change both together.
constexpr int kPeerTrackerReceiverDumpCategory = 25;
constexpr int kLoginLog = 205;

// The category is checked only here, after the caller has built the text, so formatting is paid
// for even when dumping is off.
void peer_tracker_receiver_dump(const std::string& text) {
  if (dump_enabled(kPeerTrackerReceiverDumpCategory))
    dump_write(kPeerTrackerReceiverDumpCategory, text);
}
} // namespace

void CVmPeerTrackerReceiver::on_login(const sockaddr_in&, const ptv::login_reply& reply, int) {
  char text[256] = {};
  std::snprintf(text, sizeof(text), "dt=ptv&tp=%d&tm=%d&ptl=%d&ip=%u&wport=%d", reply.type, reply.tu, reply.ptl,
                ntohl(reply.ip), reply.port);
  tracker_proxy_services().report_record(text);
  peer_tracker_receiver_dump(VM::format("|host=%1%|type=%2%|tu=%3%|ptl=%4%|ip=%5%|port=%6%|",
                                        reply.name, reply.type, reply.tu, reply.ptl,
                                        ip_to_string(reply.ip), reply.port));
  if (log_enabled(kLoginLog))
    log_write(kLoginLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", reply.name, reply.type, reply.tu, reply.ptl,
                                    reply.ip, reply.port));
}

void CVmPeerTrackerReceiver::on_result(const sockaddr_in& server, const VM::peer& hash, int kind) {
  peer_tracker_receiver_dump(
      VM::format(kind == ptv::kReport ? "|report success|ip=%1%|port=%2%|tid=%3%|"
                                      : "|remove success|ip=%1%|port=%2%|tid=%3%|",
                 ip_to_string(server.sin_addr.s_addr), server.sin_port, hash.to_hex()));
}

void CVmPeerTrackerReceiver::on_redirect(const ptv::server_info& target, const sockaddr_in& server) {
  peer_tracker_receiver_dump(VM::format(
      "|redirect|ip=%1%|port=%2%|redirect_ip=%3%|redirect_port=%4%|", ip_to_string(target.ip),
      target.port, ip_to_string(server.sin_addr.s_addr), server.sin_port));
}

// Only notes the event; it does not set the proxy's relogin flag.
void CVmPeerTrackerReceiver::on_relogin(const ptv::server_info& server, uint32_t reason) {
  peer_tracker_receiver_dump(VM::format("relogin|ip=%1%|port=%2%|reason=%3%|",
                                        ip_to_string(server.ip), server.port, reason));
}
