/*
 * Parks each URL's path, port and kind in a map under its host name and queues the host on a
 * resolver; a later polling pass looks up the hosts still in the map and turns each resolved one
 * into a peer record for the caller's callback. Both resolver steps go through the hooks. The
 * ready delay is separate, process-wide state that neither step touches.
 */
#include "kernel/SingleThd/CVmWebAddrs.h"

#include <arpa/inet.h>

#include <array>
#include <atomic>

#include "kernel/CVmAsyHost.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/common/CVmUrlParser.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
// Written and read on the kernel thread-pool thread; atomic so that a test
// thread resetting it is not a race.
std::atomic<double> s_ready_delay{CVmWebAddrs::kInitialReadyDelay};
constexpr int kDumpCategory = 7;
constexpr uint32_t kProbeId = 40;
constexpr int32_t kWebAddrsProbeThresholdMs = 200;
} // namespace

double CVmWebAddrs::ready_delay() { return s_ready_delay.load(); }
void CVmWebAddrs::clear_ready_delay() { s_ready_delay.store(0.0); }
void CVmWebAddrs::reset_ready_delay() { s_ready_delay.store(kInitialReadyDelay); }

CVmWebAddrs::CVmWebAddrs() : CVmWebAddrs(Hooks{}) {}

CVmWebAddrs::CVmWebAddrs(Hooks hooks) : m_hooks(std::move(hooks)) {
  // Each empty hook is filled on its own, so later calls need no check; calling an empty
  // std::function would throw.
  if (!m_hooks.push) m_hooks.push = [](const std::wstring& host) { return asy_host_push(host); };
  if (!m_hooks.lookup) m_hooks.lookup = [](const std::wstring& host) { return asy_host_lookup(host); };
}

int32_t CVmWebAddrs::add_web_address(int32_t kind, const std::wstring& url, int32_t flag) {
  if (kind != 0 && kind != 1) return -1;
  std::array<wchar_t, kBuffer> host{};
  std::array<wchar_t, kBuffer> path{};
  uint16_t port = 0;
  if (CVmUrlParser::split(url, host.data(), host.size(), port, path.data(), path.size()) != 0) return -1;
  web_addrs_ record;
  record.path = path.data();
  record.kind = kind == 1 ? 5 : 6;
  record.port = port;
  record.flag = static_cast<uint8_t>(flag);
  const std::wstring name(host.data());
  m_addrs.emplace(name, std::move(record)); // an address already waiting for the host stays
  // Runs even when the map kept an older record, so a repeated host is queued again; the record
  // stays whatever the hook returns.
  return m_hooks.push(name);
}

int32_t CVmWebAddrs::add_http_peers(const AddWebPeer& add) {
  CVmScopedElapsed probe(kProbeId, kWebAddrsProbeThresholdMs);
  int32_t handed = 0;
  for (auto it = m_addrs.begin(); it != m_addrs.end();) {
    const int32_t address = m_hooks.lookup(it->first);
    // An unresolved host keeps its place for the next call; nothing here limits the number of
    // tries.
    if (address == -1) {
      ++it;
      continue;
    }
    const std::string host = wstring_to_string(it->first);
    const std::string path = wstring_to_string(it->second.path);
    if (dump_enabled(kDumpCategory))
      dump_write(kDumpCategory, VM::format("query_http_server_ip|host=%1%|ip=%2%|", host, address));
    peer_info peer;
    peer.public_ip = ntohl(static_cast<uint32_t>(address)); // peer records hold host order
    peer.tcp_port = static_cast<uint16_t>(it->second.port);
    if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, VM::format("add http peer|path=%1%|", path));
    // Stays -1 in the log line when no callback is given; the record is erased whatever the
    // result, so a refused address is not offered again.
    int32_t result = -1;
    if (add) result = add(peer, host, path, it->second.kind, it->second.flag != 0);
    if (log_enabled(410)) log_write(410, VM::format("%1%|%2%|%3%", path, result, address));
    it = m_addrs.erase(it);
    ++handed;
  }
  return handed;
}
