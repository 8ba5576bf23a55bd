// CVmPeersPool: link results, admission of new peers, closing groups of
// peers and the small-file time-out report.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/VmTaskReport.h"
#include "foundation/VmFormat.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmNet.h"
#include "kernel/udpt/udpt_api.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kPeersPoolLinksDumpScheduling = 7;
// The comparison in retire_peer is strict: a media server that delivered exactly 1048576 bytes
// goes back in normal order, one that delivered 1048577 goes to the front.
constexpr uint64_t kFrontRequeueBytes = 1048576;
constexpr int32_t kRequeueStampError = 30;
constexpr int32_t kCompleteError = 10;
constexpr int32_t kCompleteReason = 20;
constexpr int32_t kCloseAllReason = 19;
constexpr uint32_t kDestBoot = CVmPeerNodeMgmt::kDestBoot;
constexpr uint32_t kDestJsonHttp = CVmPeerNodeMgmt::kDestJsonHttp;
constexpr uint32_t kDestVmpHttp = CVmPeerNodeMgmt::kDestVmpHttp;
constexpr uint32_t kDestWide = CVmPeerNodeMgmt::kDestWide;

std::string peers_pool_links_dotted(uint32_t host) { return ip_to_string(__builtin_bswap32(host)); }

// A null id matches nothing, so a peer that has no id yet is never taken for a repeat.
bool same_id(const uint8_t* a, const peer_id_t& b) {
  return a != nullptr && std::memcmp(a, b.data(), peer_id_t::kSize) == 0;
}

// Whether an active peer is the remote of `node`: the same id at the same
// address. Media servers all carry one id, so two of them on one host are
// told apart by their port as well; otherwise the second is taken for a
// repeat of the first and refused.
bool same_remote(IVmPeer& peer, const VP_PEER_LINK_NODE& node) {
  const VP_PEER_LINK_NODE* address = peer.get_address();
  if (address == nullptr || !same_id(peer.get_peer_id(), node.peer.id) ||
      address->peer.public_ip != node.peer.public_ip) {
    return false;
  }
  // For ordinary peers the port is ignored: the same id and address is a repeat whatever port it
  // came from. Media servers at 7000 and 7001 on one host are two peers.
  return !node.peer.peer_is_super_node() || address->peer.tcp_port == node.peer.tcp_port;
}

} // namespace

// The source is tested before the peer type, so a node from an HTTP source counts under that
// source even if its type is kDestWide. -1 means the link belongs to no counted class.
int32_t CVmPeersPool::link_class_of(const VP_PEER_LINK_NODE& node) {
  if (node.source == CVmPeerNodeMgmt::kSourceVmpHttp) return static_cast<int32_t>(LinkClass::kVmpHttp);
  if (node.source == CVmPeerNodeMgmt::kSourceJsonHttp) return static_cast<int32_t>(LinkClass::kJsonHttp);
  if (node.peer_type == kDestWide) return static_cast<int32_t>(LinkClass::kWide);
  return -1;
}

// Each class owns two neighbouring counters, success first: class c uses 2c for successes and 2c +
// 1 for failures, so class 1 has slots 2 and 3.
void CVmPeersPool::count_link(const VP_PEER_LINK_NODE& node, bool success) {
  const int32_t c = link_class_of(node);
  if (c >= 0) ++m_link_counters[static_cast<size_t>(c) * 2 + (success ? 0 : 1)];
}

// Hands a finished peer's node back to the candidate store, then releases the peer. Only active
// and live-server peers are requeued; in other modes the node gets no more than the HTTP handling
// of reopen_http_source.
void CVmPeersPool::retire_peer(IVmPeer& peer, const peer_kernel_info& record) {
  // The peer owns its link node and frees it in on_closed; keep a copy.
  const VP_PEER_LINK_NODE* address = peer.get_address();
  if (address != nullptr) {
    const VP_PEER_LINK_NODE node = *address;
    reopen_http_source(node);
    const int32_t mode = peer.get_peer_mode();
    if (mode == IVmPeer::kModeActive) {
      const bool front = record.downloaded_bytes > kFrontRequeueBytes && peer.is_super_node();
      m_candidates.requeue_node(node, false, false, front);
    } else if (mode == IVmPeer::kModeLiveServer) {
      // Error 30 sets the third argument, which renews the node's last post time; with another
      // error, such as 31, the old time stays.
      m_candidates.requeue_node(node, false, peer.last_error() == kRequeueStampError, false);
    }
  }
  // This comes last because the mode, the error and the address above are all read from the peer,
  // and release ends in on_closed.
  release(peer);
}

// Takes the result of one link. A return of 0 means either that a peer was admitted or, for
// kLinkFailed, that the node went back to the store; -1 means refused or unknown node. On a
// refusal the handler is not closed here, so the caller has to do it. The handler may be null, as
// it is for a failed connect.
int32_t CVmPeersPool::add_act_peer(const VP_PEER_LINK_NODE& node, std::shared_ptr<CVmPerHandlePkt> handler,
                                   int32_t mode) {
  const peer_info& peer = node.peer;
  const int super_flag = peer.peer_is_super_node() ? 1 : 0;
  if (dump_enabled(kPeersPoolLinksDumpScheduling)) {
    dump_write(kPeersPoolLinksDumpScheduling,
               VM::format("[kernel]add_act_peer|pubip=%1%|localip=%2%|tcpport=%3%|udpport=%4%|nat=%"
                          "5%|location=%6%|"
                          "mode=%7%|supernode=%8%|",
                          peers_pool_links_dotted(peer.public_ip),
                          peers_pool_links_dotted(peer.local_ip), peer.tcp_port, peer.udp_port,
                          peer.nat_type, peer.location, mode, super_flag));
  }
  if (log_enabled(22)) {
    log_write(22, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", peer.public_ip, peer.local_ip, peer.tcp_port,
                             peer.udp_port, peer.nat_type, peer.location, mode, super_flag));
  }

  // A boot task's links are useless to any other task.
  if (node.peer_type == kDestBoot && m_grid.get_task_type() != task::kBoot && mode != kLinkFailed) {
    m_candidates.reset_link_node(peer.id.data(), 3, static_cast<int32_t>(node.priority));
    if (dump_enabled(kPeersPoolLinksDumpScheduling)) {
      dump_write(kPeersPoolLinksDumpScheduling,
                 "new peer close for boot tcp when entity task begin|");
    }
    return -1;
  }
  // A failed link to an HTTP destination ends here: its source is opened for another try, and it
  // reaches neither count_link nor requeue_node below.
  if ((node.peer_type == kDestVmpHttp || node.peer_type == kDestJsonHttp) && mode == kLinkFailed) {
    reopen_http_source(node);
    if (dump_enabled(kPeersPoolLinksDumpScheduling))
      dump_write(kPeersPoolLinksDumpScheduling, "reset http peer status|");
    return -1;
  }
  // Passive links were never posted by this pool, so they leave the count alone. The test for > 0
  // keeps it from going negative when a failure arrives for a node that was not posted.
  if ((mode == kLinkFailed || mode == kLinkActive) && m_posted_connects > 0) --m_posted_connects;

  if (mode == kLinkFailed) {
    // Unlike reopen_http_source, this opens the list without asking for the small-file state.
    if (node.flag != 0) {
      if (node.source == CVmPeerNodeMgmt::kSourceVmpHttp) m_candidates.set_vmp_http_open(true);
      if (node.source == CVmPeerNodeMgmt::kSourceJsonHttp) m_candidates.set_json_http_open(true);
    }
    count_link(node, false);
    // Reliable UDP keeps one connection per remote address, serving one task:
    // while another of our tasks holds it, a connect to that peer is refused
    // here at once and never reaches the peer, so it says nothing of the
    // peer. Taking the credit for it anyway locked tasks out: a task whose
    // only peer was linked to a sibling task spent its credit on these
    // refusals, then held its download slot without dialling until the
    // trackers' next answer (300 s), and the tasks behind it never started.
    const bool refused_here = udpt_api::instance().holds_link(htonl(peer.public_ip), htons(peer.udp_port));
    // The second argument takes a credit: a node with 4 attempts drops to 3 after a real failure
    // and stays at 4 when refused here.
    return m_candidates.requeue_node(node, !refused_here, false, false);
  }

  // A link to ourselves is dropped before count_link, so it never shows up as a success. A repeat
  // of a known peer is still counted, as it is detected later.
  if (peer.id.as_peer() == global_info().GetGlobalPeerId()) return -1;
  count_link(node, true);

  // Read once here for both the duplicate check and append_peer. Without a handler it is -1, and
  // append_peer then records no connection.
  const int32_t transport = handler ? handler->link_type() : -1;
  if (find_active_peer(node)) {
    // The node's candidate is handed back even if the new link goes on to replace the old one. A
    // passive link from a non-HTTP source leaves the store untouched.
    if (node.source == CVmPeerNodeMgmt::kSourceVmpHttp || node.source == CVmPeerNodeMgmt::kSourceJsonHttp) {
      m_candidates.retry_http_download(node.text, node.source);
    } else if (mode == kLinkActive) {
      m_candidates.requeue_node(node, true, false, false);
    }
    // find_active_peer has just matched with the same test, so this search finds a peer. It relies
    // on nothing in between changing m_peers.
    auto old = std::find_if(m_peers.begin(), m_peers.end(),
                            [&node](const std::shared_ptr<IVmPeer>& p) { return same_remote(*p, node); });
    if ((*old)->link_type() == transport) return -1;
    // The same peer over the other transport: the newer link replaces it.
    if (dump_enabled(kPeersPoolLinksDumpScheduling))
      dump_write(kPeersPoolLinksDumpScheduling, "[kernel]exchange_peer for connect quickly|");
    // This reference keeps the old peer alive past the erase, since release still needs the
    // object.
    std::shared_ptr<IVmPeer> replaced = *old;
    m_peers.erase(old);
    release(*replaced);
  }

  // The link mode serves as the peer mode, except for media servers of live and small-video tasks.
  // There the task type decides, whichever side opened the link: a passive link from a server in a
  // small-video task still gives kModeSmallVideoServer.
  int32_t peer_mode = mode;
  if (peer.peer_is_super_node()) {
    const int32_t type = m_grid.get_task_type();
    if (type == task::kLive) peer_mode = IVmPeer::kModeLiveServer;
    if (type == task::kSmallVideoHttp) peer_mode = IVmPeer::kModeSmallVideoServer;
  }
  std::shared_ptr<IVmPeer> created = create_peer(peer_mode, node.source);
  if (!created) return -1;
  created->set_link_node(node);
  created->attach_task(&m_grid);
  created->set_per_handle_pkt(handler);
  m_grid.on_first_peer_connect(true);
  if (dump_enabled(kPeersPoolLinksDumpScheduling)) {
    dump_write(kPeersPoolLinksDumpScheduling,
               VM::format("new peer info|size=%1%|peer=%2%|origin=%3%|major=%4%|", m_peers.size(),
                          created->to_log_string(), node.source, node.flag));
  }
  append_peer(std::move(created), transport);
  return 0;
}

void CVmPeersPool::append_peer(std::shared_ptr<IVmPeer> peer, int32_t link) {
  if (peer->is_super_node()) ++m_super_nodes;
  // The link kind is stored under the raw pointer so that release can later lower the same count.
  // It must be done before the push_back, which moves the peer away and leaves the parameter null.
  if (link == CVmPerHandlePkt::kLinkTcp || link == CVmPerHandlePkt::kLinkUdpt) {
    m_connection_links[peer.get()] = link;
    count_connection(link, 1);
  }
  m_peers.push_back(std::move(peer));
  m_grid.mark_first_event(2);
}

void CVmPeersPool::count_connection(int32_t link, int32_t delta) {
  if (link == CVmPerHandlePkt::kLinkTcp) global_info().tcp_cur_connect_succ_add(delta);
  if (link == CVmPerHandlePkt::kLinkUdpt) global_info().udpt_cur_connect_succ_add(delta);
}

// Lowers the count that append_peer raised, using the recorded kind rather than asking the peer
// again. Erasing the entry means a second call cannot lower it twice. Callers take the peer off
// m_peers themselves, and must finish with its link node first.
void CVmPeersPool::release(IVmPeer& peer) {
  auto it = m_connection_links.find(&peer);
  if (it != m_connection_links.end()) {
    count_connection(it->second, -1);
    m_connection_links.erase(it);
  }
  peer.on_closed();
}

// Opening a source list needs a nonzero flag and a small-file state of 0, at index 0 for
// kSourceVmpHttp and 1 for kSourceJsonHttp. The retry at the end needs neither and applies to
// every node from these two sources.
void CVmPeersPool::reopen_http_source(const VP_PEER_LINK_NODE& node) {
  if (node.flag != 0 && node.source == CVmPeerNodeMgmt::kSourceVmpHttp && m_grid.get_small_file_state(0) == 0) {
    m_candidates.set_vmp_http_open(true);
    if (log_enabled(145)) {
      log_write(145, VM::format("%1%|%2%|%3%", candidate_count(), active_peer_count(),
                                m_candidates.vmp_http_peer_count()));
    }
  }
  if (node.flag != 0 && node.source == CVmPeerNodeMgmt::kSourceJsonHttp && m_grid.get_small_file_state(1) == 0) {
    m_candidates.set_json_http_open(true);
  }
  if (node.source == CVmPeerNodeMgmt::kSourceJsonHttp || node.source == CVmPeerNodeMgmt::kSourceVmpHttp) {
    m_candidates.retry_http_download(node.text, node.source);
  }
}

bool CVmPeersPool::find_active_peer(const VP_PEER_LINK_NODE& node) {
  return std::any_of(m_peers.begin(), m_peers.end(),
                     [&node](const std::shared_ptr<IVmPeer>& p) { return same_remote(*p, node); });
}

// Only asks complete peers to close. They stay in m_peers, and in the connection counts, until a
// later network pass finds them finished.
int32_t CVmPeersPool::close_complete_peers() {
  for (const std::shared_ptr<IVmPeer>& peer : m_peers) {
    peer_kernel_info record;
    peer->get_status(record);
    if (record.remote_completion != 1000) continue;
    peer->last_error(kCompleteError);
    peer->close_peer(kCompleteReason);
  }
  return 0;
}

int32_t CVmPeersPool::close_boot_tcp_peers() {
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    const VP_PEER_LINK_NODE* address = (*it)->get_address();
    if (address == nullptr || address->peer_type != kDestBoot) {
      ++it;
      continue;
    }
    // Holds the peer through the erase. sync_link_node has to run before release, because
    // on_closed frees the link node.
    std::shared_ptr<IVmPeer> peer = *it;
    it = m_peers.erase(it);
    peer->sync_link_node();
    release(*peer);
  }
  return 0;
}

int32_t CVmPeersPool::close_all_peers() {
  peer_list closing;
  // Emptying m_peers first means that anything the closing peers call back into sees a pool
  // without peers and cannot disturb this loop. The nodes are not requeued, unlike in retire_peer.
  closing.swap(m_peers);
  for (const std::shared_ptr<IVmPeer>& peer : closing) {
    peer->last_error(kCloseAllReason);
    peer->close_peer(kCloseAllReason);
    release(*peer);
  }
  return 0;
}

int32_t CVmPeersPool::clear() {
  close_all_peers();
  return m_candidates.reset_all();
}

// Builds the report for the peers of one mode. `result` ends as the last matching peer's error, or
// -1 if there is none.
std::string CVmPeersPool::smallfile_overtime_text(int32_t mode, int32_t& result) {
  result = -1;
  int32_t errors[2] = {-1, -1};
  for (const std::shared_ptr<IVmPeer>& peer : m_peers) {
    if (peer->get_peer_mode() != mode) continue;
    result = peer->last_error();
    // Room for two peers' errors; a third peer's error is only the result.
    if (errors[0] == -1) {
      errors[0] = result;
    } else if (errors[1] == -1) {
      errors[1] = result;
    }
  }
  const auto vm = [this](LinkClass c, bool ok) { return ok ? link_successes(c) : link_failures(c); };
  // With 32-bit ints and a 64-bit long the text needs at most 184 characters, so it is not cut.
  // Check this again when adding a field.
  char text[256];
  std::snprintf(text, sizeof(text), "dt=sfto&pt=%d&le1=%d&le2=%d&sz=%d&cds=%lu&vm=%d&ff=%d&js=%d&jf=%d&ps=%d&pf=%d",
                mode, errors[0], errors[1], active_peer_count(),
                static_cast<unsigned long>(global_info().download_rate()),
                static_cast<int>(vm(LinkClass::kVmpHttp, true)), static_cast<int>(m_small_file_total),
                static_cast<int>(m_report_counter), static_cast<int>(m_small_file_size),
                static_cast<int>(vm(LinkClass::kWide, true)), static_cast<int>(vm(LinkClass::kWide, false)));
  // The log record also carries the kVmpHttp failure count, which the text leaves out.
  if (log_enabled(409)) {
    log_write(409, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|%11%|%12%", mode, errors[0], errors[1],
                              active_peer_count(), global_info().download_rate(), vm(LinkClass::kVmpHttp, true),
                              vm(LinkClass::kVmpHttp, false), m_small_file_total, m_report_counter,
                              m_small_file_size, vm(LinkClass::kWide, true), vm(LinkClass::kWide, false)));
  }
  return text;
}

// The report is sent even when no peer has this mode; the result is then -1.
int32_t CVmPeersPool::get_smallfile_overtime_info(int32_t mode, int32_t) {
  int32_t result = -1;
  task_report_record(smallfile_overtime_text(mode, result));
  return result;
}
