/*
 * Keeps a task's connect candidates and turns them into connect requests. Candidates enter through
 * add_temp_peer or add_web_peer and wait in the media-server list, a list per priority or one of
 * two HTTP lists; connect_candidates picks the lists for a destination and post_connect_peer posts
 * copies of the eligible nodes. The stored node stays behind as kPosted and is passed over until
 * requeue_node, retry_http_download or a reset makes it kReady. Retry times hang on last_post_ms,
 * which is set back to allow a post early and set ahead to delay it. The address index holds raw
 * pointers, so freed nodes must leave it too.
 */
#include "kernel/SingleThd/CVmPeerNodeMgmt.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/VmConfigValues.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kPeerNodeMgmtDumpScheduling = 7;
constexpr int kDumpStore = 8;
// Boot posts go only to nodes with this NAT type; add_configured_peers gives it to its peers, so
// they meet that condition.
constexpr int32_t kNatOpen = 3;

// One copy serves all stores of the process. The initial values last only until load() runs, which
// peer_node_mgmt_settings does before it first hands out the reference.
struct Settings {
  int hot_task_peer_threshold = 1024;  // item 29
  int enable_peer_track = 0;           // item 136
  int just_normal_peer = 0;            // item 176
  int just_media_server = 0;           // item 177
  int enable_force_peer = 0;           // item 181
  int enable_add_ms_info = 0;          // item 189
  int enable_just_udpt_peer = 0;       // item 203
  std::vector<uint32_t> just_peer_ip;  // item 178, network order
  std::vector<uint16_t> just_peer_port; // item 179
  std::vector<uint16_t> just_peer_udp_port; // item 180
  // setting "peer_short_retry_wait_ms": the wait before a peer is dialled
  // again while the task has few peers; outside 0..600000 the default.
  int32_t short_retry_wait_ms = CVmPeerNodeMgmt::kShortRetryWaitMs;

  void load() {
    hot_task_peer_threshold = config_get_int(config_item::kHotTaskPeerThreshold);
    enable_peer_track = config_get_int(config_item::kEnablePeerTrackPeerStore);
    just_normal_peer = config_get_int(config_item::kJustNormalPeer);
    just_media_server = config_get_int(config_item::kJustMediaServer);
    enable_force_peer = config_get_int(config_item::kEnableForcePeer);
    enable_add_ms_info = config_get_int(config_item::kEnableAddMsInfo);
    enable_just_udpt_peer = config_get_int(config_item::kEnableJustUdptPeer);
    just_peer_ip = config_ip_list(config_item::kJustPeerIp.id);
    just_peer_port = config_port_list(config_item::kJustPeerPort.id);
    just_peer_udp_port = config_port_list(config_item::kJustPeerUdpPort.id);
    // The range is checked on the wide type before narrowing, so a huge setting cannot wrap into a
    // plausible wait: 600000 is kept, 600001 and -1 both give 40000.
    const long long wait = VM::setting_int("peer_short_retry_wait_ms", CVmPeerNodeMgmt::kShortRetryWaitMs);
    short_retry_wait_ms =
        wait >= 0 && wait <= 600000 ? static_cast<int32_t>(wait) : CVmPeerNodeMgmt::kShortRetryWaitMs;
  }
};

// Cleared by reload_settings; the next access then loads into the same static object, so
// references already held see the new values.
bool s_peer_node_mgmt_loaded = false;

Settings& peer_node_mgmt_settings() {
  static Settings s_settings;
  if (!s_peer_node_mgmt_loaded) {
    s_settings.load();
    s_peer_node_mgmt_loaded = true;
  }
  return s_settings;
}

// Low 32 bits of the millisecond clock read as signed, which wrap about every 49.7 days. Compare
// such stamps through since() and not with < directly. A stamp set ahead of now gives a negative
// difference, and retry_http_download relies on that.
int32_t now32() { return static_cast<int32_t>(static_cast<uint32_t>(now_ms())); }

// Millisecond differences on the 32-bit stamps wrap like the stamps do.
int32_t since(int32_t stamp) { return static_cast<int32_t>(static_cast<uint32_t>(now32()) - static_cast<uint32_t>(stamp)); }

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Dotted text of a host-order address.
std::string dotted(uint32_t host) { return ip_to_string(swap32(host)); }

// The same pair that key_of packs into the index key, so a node found through the index can be
// found again in its list. UDP port and peer id play no part.
bool same_address(const VP_PEER_LINK_NODE& a, const peer_node& b) {
  return a.peer.public_ip == b.public_ip && a.peer.tcp_port == b.tcp_port;
}

// The stamp is set back by 150000 ms, exactly the longest retry wait, so a new node can be posted
// at once: since() gives 150000, which is not below kRetryWaitMs. Raising kRetryWaitMs above
// kNewNodeAgeMs would hold back the first connect.
VP_PEER_LINK_NODE fresh_node(const peer_info& peer, int32_t source) {
  VP_PEER_LINK_NODE node;
  node.peer = peer;
  node.last_post_ms = now32() - CVmPeerNodeMgmt::kNewNodeAgeMs;
  node.source = source;
  return node;
}

} // namespace

CVmPeerNodeMgmt::CVmPeerNodeMgmt(connect_poster poster) : m_poster(std::move(poster)) {}

void CVmPeerNodeMgmt::reload_settings() { s_peer_node_mgmt_loaded = false; }

// The HTTP lists are left out, so HTTP sources do not push a store towards the hot-task threshold
// in add_node.
int32_t CVmPeerNodeMgmt::candidate_count() const {
  size_t total = m_super_nodes.size();
  for (const auto& [priority, list] : m_priority_lists) total += list.size();
  return static_cast<int32_t>(total);
}

// Takes the address in host order, as the candidates store it. The pointer belongs to the store
// and is valid only until the node is freed by add_node's clearing or by reset_all.
const VP_PEER_LINK_NODE* CVmPeerNodeMgmt::find(uint32_t public_ip, uint16_t tcp_port) const {
  peer_node key;
  key.public_ip = public_ip;
  key.tcp_port = tcp_port;
  auto it = m_by_address.find(key_of(key));
  return it == m_by_address.end() ? nullptr : it->second;
}

const CVmPeerNodeMgmt::node_list* CVmPeerNodeMgmt::priority_list(int32_t priority) const {
  auto it = m_priority_lists.find(priority);
  return it == m_priority_lists.end() ? nullptr : &it->second;
}

bool CVmPeerNodeMgmt::accept_peer(const peer_info& peer, int32_t source) const {
  const Settings& s = peer_node_mgmt_settings();
  if (s.just_media_server == 1 && !peer.peer_is_super_node()) return false;
  if (s.just_media_server == -1 && peer.peer_is_super_node()) return false;
  if (s.enable_peer_track == 0 && source == kSourcePeerTrack) return false;
  return peer.public_ip != 0 && peer.public_ip != 0xFFFFFFFFu;
}

bool CVmPeerNodeMgmt::is_self(const peer_info& peer) const {
  // The kernel keeps its own address in network order, candidates hold host
  // values; both sides are compared as host values.
  // The ports the kernel announces are those of the UDP socket it bound; the
  // listening port is only the first one tried. Another kernel on this host
  // that took the listening port is not this one.
  CVpGlobalInfo& info = global_info();
  const uint32_t own_ip = swap32(info.local_ip());
  const uint16_t port = info.udp_port() != 0 ? info.udp_port() : info.listen_port();
  // Two ways to meet ourselves: under our own address and TCP port, or under some other public
  // address while the reported local address and UDP port are ours, as happens behind a NAT.
  if (peer.public_ip == own_ip && peer.tcp_port == port) return true;
  return peer.public_ip != 0 && peer.local_ip == own_ip && peer.udp_port == port;
}

// The checks run from general to specific and the first that fails names the result, so the order
// decides which code a caller sees. A media server under just_normal_peer gives kServerRefused
// even if its address is also invalid. The index lookup comes last, so a refused report cannot
// refresh a node that is already stored.
int32_t CVmPeerNodeMgmt::add_temp_peer(const peer_info& peer, int32_t source, int32_t priority) {
  const Settings& s = peer_node_mgmt_settings();
  int32_t result = kAdded;
  if (s.just_normal_peer == 1 && peer.peer_is_super_node()) {
    result = kServerRefused;
  } else if (!accept_peer(peer, source)) {
    result = kRefused;
  } else if (is_self(peer)) {
    result = kSelf;
  } else if (s.enable_just_udpt_peer != 0 && !peer.id.flag12()) {
    result = kNoReliableUdp;
  } else if (auto it = m_by_address.find(key_of(peer)); it != m_by_address.end()) {
    // A repeat does not move the node: it keeps its list, its position and its priority, and the
    // priority argument is ignored. Replacing the peer data leaves the index key valid, because
    // the lookup matched on the same address and port.
    VP_PEER_LINK_NODE& node = *it->second;
    // A report without an id keeps what is known of the peer.
    const uint8_t* id = peer.id.data();
    if (std::any_of(id, id + peer_id_t::kSize, [](uint8_t b) { return b != 0; })) node.peer = peer;
    if (source == kSourceFront) node.source = kSourceFront;
    // Each repeated report earns the node one more credit, so a peer whose credits ran out can be
    // dialled again once a source names it anew.
    ++node.attempts;
    result = kKnown;
  } else {
    VP_PEER_LINK_NODE node = fresh_node(peer, source);
    // requeue_node finds the list again through this priority, so it must match the list the node
    // is put in.
    node.priority = static_cast<uint32_t>(priority);
    // Without any UDP information the peer is assumed to listen for
    // reliable UDP on its TCP port.
    if (node.peer.nat_type == 0 && node.peer.udp_port == 0) node.peer.udp_port = node.peer.tcp_port;
    // The lookup with [] creates the list for a new priority. For a media server that list may
    // stay empty, since add_node files the node under m_super_nodes instead.
    add_node(node, m_priority_lists[priority], source == kSourceFront);
  }

  if (dump_enabled(kPeerNodeMgmtDumpScheduling)) {
    dump_write(
        kPeerNodeMgmtDumpScheduling,
        VM::format(
            "[kernel]add_temp_peer|now=%1%|pubip=%2%|localip=%3%|tcpport=%4%|udpport=%5%|nat=%6%|"
            "location=%7%|peertype=%8%|priority=%9%|max_download_rate=%10%|nRet=%11%|",
            now_ms(), dotted(peer.public_ip), dotted(peer.local_ip), peer.tcp_port, peer.udp_port,
            peer.nat_type, peer.location, peer.peer_is_super_node() ? 1 : 0, priority,
            peer.max_download_rate, result));
  }
  if (log_enabled(21)) {
    log_write(21, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|", peer.public_ip, peer.local_ip,
                             peer.tcp_port, peer.udp_port, peer.nat_type, peer.location, source,
                             peer.peer_is_super_node() ? 1 : 0, priority, result));
  }
  return result;
}

void CVmPeerNodeMgmt::add_node(const VP_PEER_LINK_NODE& node, node_list& list, bool front) {
  if (m_progress == 1000 &&
      candidate_count() >= peer_node_mgmt_settings().hot_task_peer_threshold && !list.empty()) {
    // A complete task with a crowded store starts the list afresh, and the
    // address index with it: nodes of other lists stay in their lists.
    list.clear();
    // The index points into the nodes just freed, so it has to be emptied in the same step.
    // Afterwards find and requeue_node no longer reach the nodes that remain in other lists.
    m_by_address.clear();
  }
  // Nodes live on the heap behind a unique_ptr, so the raw pointer in the index stays good when
  // requeue_node moves the node within its list.
  auto owned = std::make_unique<VP_PEER_LINK_NODE>(node);
  m_by_address.emplace(key_of(owned->peer), owned.get());
  if (owned->peer.peer_is_super_node()) {
    m_super_nodes.push_back(std::move(owned));
  } else if (front) {
    list.push_front(std::move(owned));
  } else {
    list.push_back(std::move(owned));
  }
}

// Host and path joined form the identity of an HTTP source, for both kinds together: a path added
// as json is refused as metafile. HTTP nodes do not enter the address index, so requeue_node
// cannot hand them back; retry_http_download and the resets do.
int32_t CVmPeerNodeMgmt::add_web_peer(const peer_info& peer, const std::string& host, const std::string& path,
                                      int32_t source, bool immediate) {
  const std::string web_path = host + path;
  if (m_web_paths.count(web_path) != 0) {
    if (log_enabled(403)) log_write(403, "[err]web path exist");
    return -1;
  }
  m_web_paths.insert(web_path);
  auto node = std::make_unique<VP_PEER_LINK_NODE>(fresh_node(peer, source));
  // retry_http_download finds the node by this text, so its caller has to pass host and path
  // joined in the same way.
  node->text = web_path;
  // A flagged node is posted without waiting for the gate of its HTTP kind.
  node->flag = immediate ? 1 : 0;
  if (source == kSourceJsonHttp) {
    m_json_http.push_back(std::move(node));
  } else if (source == kSourceVmpHttp) {
    m_vmp_http.push_back(std::move(node));
  }
  // Started by the first source only, so that later sources do not push back the moment when the
  // HTTP gates open.
  if (!m_http_timer_started) {
    m_http_timer.restart();
    m_http_timer_started = true;
  }
  return 0;
}

// Peers, media servers and boot posts are retried sooner while the task has under an eighth of its
// peer limit: with a limit of 80, up to 9 peers give the short wait and 10 give 150000 ms. HTTP
// and wide posts have no wait here; HTTP retries are delayed by a stamp in the future instead.
int32_t CVmPeerNodeMgmt::retry_wait(uint32_t destination) const {
  switch (destination) {
  case kDestPeers:
  case kDestSuperNodes:
  case kDestBoot:
    return m_peer_count < static_cast<int32_t>(global_info().max_task_peers() / 8)
               ? peer_node_mgmt_settings().short_retry_wait_ms
               : kRetryWaitMs;
  case kDestLiveServers:
    return kLiveServerRetryWaitMs;
  default:
    return 0;
  }
}

int32_t CVmPeerNodeMgmt::connect_candidates(uint32_t n, uint32_t destination) {
  if (n == 0) return 0;
  switch (destination) {
  case kDestSuperNodes:
  case kDestLiveServers:
    return post_connect_peer(m_super_nodes, n, destination);
  case kDestJsonHttp:
    return post_connect_peer(m_json_http, n, destination);
  case kDestVmpHttp:
    return post_connect_peer(m_vmp_http, n, destination);
  case kDestPeers:
  case kDestBoot:
  case kDestWide: {
    int32_t total = 0;
    uint32_t remaining = n;
    // The map is sorted by descending priority, so a lower list gets only what the higher ones
    // left over. With n = 10 and 4 posts from the first list, the next may post up to 6.
    for (auto& [priority, list] : m_priority_lists) {
      const int32_t posted = post_connect_peer(list, remaining, destination);
      total += posted;
      // The subtraction is capped so that the unsigned remainder cannot wrap below 0.
      remaining -= std::min<uint32_t>(remaining, static_cast<uint32_t>(posted));
      if (remaining == 0) break;
    }
    return total;
  }
  default:
    return 0;
  }
}

// Returns what the poster answers; post_connect_peer takes 0 as queued. The task hash travels with
// the request, so set_task_hash must have been called before.
int32_t CVmPeerNodeMgmt::post(const VP_PEER_LINK_NODE& node, uint32_t destination) {
  link_node_with_ih request;
  request.node = node;
  request.info_hash = m_task_hash;
  request.add = 1;
  request.link_kind = destination;
  return m_poster ? m_poster(request) : post_connect(request);
}

// Only the hash and add = 0 are filled in; the request names no single node. The stored nodes are
// not touched, so those marked kPosted stay so until they are handed back or reset.
int32_t CVmPeerNodeMgmt::drop_queued_connects() {
  link_node_with_ih request;
  request.info_hash = m_task_hash;
  request.add = 0;
  return m_poster ? m_poster(request) : post_connect(request);
}

bool CVmPeerNodeMgmt::force_peer_only() { return peer_node_mgmt_settings().enable_force_peer != 0; }

// Walks the list from the front and posts the nodes that pass all filters. For HTTP destinations
// counted stays 0, so n does not limit the walk and the whole list is visited.
int32_t CVmPeerNodeMgmt::post_connect_peer(node_list& list, uint32_t n, uint32_t destination) {
  if (dump_enabled(kPeerNodeMgmtDumpScheduling)) {
    dump_write(kPeerNodeMgmtDumpScheduling,
               VM::format("[kernel]post_connect|begin_post|nodessize=%1%|peer_type=%2%|links=%3%|",
                          list.size(), destination, n));
  }
  const int32_t wait = retry_wait(destination);
  const bool http = destination == kDestJsonHttp || destination == kDestVmpHttp;
  uint32_t counted = 0;
  for (auto it = list.begin(); it != list.end() && counted < n; ++it) {
    VP_PEER_LINK_NODE& node = **it;
    node.peer_type = destination;
    const uint16_t version = node.peer.id.version();
    // Peers that do not suit the destination are skipped without being marked, and stay available
    // to other destinations: boot needs version 15 or later and an open NAT, wide needs version 16
    // or later.
    if (destination == kDestBoot && !(version > 14 && node.peer.nat_type == kNatOpen)) continue;
    if (destination == kDestWide && version <= 15) continue;
    // More than 5 s after the first HTTP source was added, both gates open together, and a wide
    // pass can open them as well as an HTTP one. Until then only nodes with the immediate flag are
    // posted, unless the pool opens a gate itself.
    if ((http || destination == kDestWide) && m_http_timer.elapsed() > kHttpWaitS) {
      m_vmp_http_open = true;
      m_json_http_open = true;
    }
    // Three conditions have to hold: the wait is over, credit is left, and no earlier post is
    // still outstanding. A negative since(), from a stamp in the future, fails even against a wait
    // of 0.
    if (since(node.last_post_ms) < wait || node.attempts <= 0 || node.state != VP_PEER_LINK_NODE::kReady) continue;
    if (destination == kDestBoot || destination == kDestWide) {
      // The cap covers boot and wide posts together and nothing here sets the count back, so it
      // limits the store for its lifetime and not per call. The return value is still what this
      // list posted before the cap was met.
      if (m_wide_posts >= kWidePostCap) return static_cast<int32_t>(counted);
      ++m_wide_posts;
    }
    if (destination == kDestVmpHttp && node.flag == 0 && !m_vmp_http_open) continue;
    if (destination == kDestJsonHttp && node.flag == 0 && !m_json_http_open) continue;

    VP_PEER_LINK_NODE request = node;
    // Only the copy in the request loses a credit. The stored node keeps its count until
    // requeue_node is called with take_credit: with 1 credit left, the request carries 0 and the
    // node still 1.
    request.attempts -= 1;
    request.last_post_ms = now32();
    request.state = VP_PEER_LINK_NODE::kPosted;
    node.last_post_ms = request.last_post_ms;
    // From here later passes skip the node, which prevents a second connect to the same peer while
    // the first is under way.
    node.state = VP_PEER_LINK_NODE::kPosted;
    const bool queued = post(request, destination) == 0;
    if (queued) {
      if (dump_enabled(kPeerNodeMgmtDumpScheduling)) {
        dump_write(
            kPeerNodeMgmtDumpScheduling,
            VM::format("[kernel]post_connect_peer|pubip=%1%|localip=%2%|tcpport=%3%|type=%4%|",
                       swap32(node.peer.public_ip), swap32(node.peer.local_ip), node.peer.tcp_port,
                       destination));
      }
      if (!http) ++counted;
    }
    if (log_enabled(140)) {
      log_write(140, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", node.peer.public_ip, node.peer.local_ip,
                                node.peer.tcp_port, node.peer.udp_port, node.flag, destination, queued ? 1 : 0));
    }
  }
  return static_cast<int32_t>(counted);
}

// The index finds the node, then the list that owns it is searched by address so that the
// unique_ptr can be moved. With stamp the retry wait starts over now; without it the wait still
// runs from the time of the post. to_front makes the node the first of its list to be considered.
int32_t CVmPeerNodeMgmt::requeue_node(const VP_PEER_LINK_NODE& link, bool take_credit, bool stamp, bool to_front) {
  auto found = m_by_address.find(key_of(link.peer));
  if (found == m_by_address.end()) return -1;
  VP_PEER_LINK_NODE& node = *found->second;
  node.state = VP_PEER_LINK_NODE::kReady;
  if (stamp) node.last_post_ms = now32();
  if (take_credit) node.attempts -= 1;

  node_list* list = nullptr;
  if (node.peer.peer_is_super_node()) {
    list = &m_super_nodes;
  } else {
    // The list comes from the priority in the link passed in, not from the stored node, so the
    // caller must return the link with its priority unchanged.
    auto it = m_priority_lists.find(static_cast<int32_t>(link.priority));
    if (it == m_priority_lists.end()) return -1;
    list = &it->second;
  }
  auto it = std::find_if(list->begin(), list->end(), [&link](const node_ptr& p) { return same_address(*p, link.peer); });
  if (it == list->end()) return -1;
  // Ownership is taken out before the erase; erasing first would free the node and leave the index
  // pointing at freed memory.
  node_ptr moved = std::move(*it);
  list->erase(it);
  if (to_front) {
    list->push_front(std::move(moved));
  } else {
    list->push_back(std::move(moved));
  }
  return 0;
}

// The random share spreads out retries that failed together. For n = 3 the base is 4, giving 4000
// to 7999 ms; for n = 4, and for values outside 1..4, it is 8000 to 15999 ms.
int32_t CVmPeerNodeMgmt::retry_delay(int32_t n) {
  if (n < 1 || n > 4) n = 4;
  const int32_t base = 1 << (n - 1);
  const int32_t delay = base * 1000 + std::rand() % (base * 1000);
  if (dump_enabled(kDumpStore)) {
    dump_write(kDumpStore, VM::format("calculate retry time|wait=%1%|base=%2%|retry_time=%3%|", delay, base, n));
  }
  return delay;
}

// An unknown path changes nothing and still returns 0; only an unknown source gives -1.
int32_t CVmPeerNodeMgmt::retry_http_download(const std::string& web_path, int32_t source) {
  if (log_enabled(420)) log_write(420, VM::format("%1%|%2%", source, web_path));
  node_list* list = nullptr;
  if (source == kSourceVmpHttp) {
    if (dump_enabled(kDumpStore)) dump_write(kDumpStore, VM::format("retry http dld vmp|param=%1%|", web_path));
    list = &m_vmp_http;
  } else if (source == kSourceJsonHttp) {
    if (dump_enabled(kDumpStore)) dump_write(kDumpStore, VM::format("retry http dld json|param=%1%|", web_path));
    list = &m_json_http;
  } else {
    return -1;
  }
  for (node_ptr& node : *list) {
    if (node->text != web_path) continue;
    node->state = VP_PEER_LINK_NODE::kReady;
    // reserved counts the retries of this node and is not set back on success here, so from the
    // fourth on the delay stays in its longest range.
    node->reserved += 1;
    // HTTP destinations have a wait of 0, so the delay is put into the stamp itself: since() stays
    // negative, and the node ineligible, until that moment has come.
    node->last_post_ms = now32() + retry_delay(static_cast<int32_t>(node->reserved));
    break;
  }
  return 0;
}

int32_t CVmPeerNodeMgmt::reset_link_node(const uint8_t* peer_id, int32_t kind, int32_t priority) {
  node_list* list = nullptr;
  if (kind == 3 || kind == 6) {
    list = &m_priority_lists[priority];
  } else if (kind == 1) {
    list = &m_super_nodes;
  }
  if (list == nullptr) return 0;
  // Reads peer_id_t::kSize bytes, so peer_id must point to at least that many. Only the first node
  // with the id is reset.
  const peer_id_t id(peer_id, peer_id_t::kSize);
  for (node_ptr& node : *list) {
    if (node->peer.id != id) continue;
    node->state = VP_PEER_LINK_NODE::kReady;
    // Ageing the stamp by 300000 ms outruns the longest wait of 150000: a node posted 1 s ago now
    // counts as 301000 ms old and can be dialled in the next pass, if it has credit.
    node->last_post_ms -= kResetAgeMs;
    break;
  }
  if (dump_enabled(kDumpStore)) {
    dump_write(kDumpStore, VM::format("[peer node]|reset linknode peer to init status|peer_type=%1%|", kind));
  }
  return 0;
}

// Goes through the address index, so it works for ordinary peers and media servers alike, but not
// for HTTP nodes. An unknown address is ignored.
void CVmPeerNodeMgmt::reset_node_at(uint32_t public_ip, uint16_t tcp_port) {
  peer_node key;
  key.public_ip = public_ip;
  key.tcp_port = tcp_port;
  auto it = m_by_address.find(key_of(key));
  if (it == m_by_address.end()) return;
  it->second->state = VP_PEER_LINK_NODE::kReady;
  it->second->last_post_ms -= kResetAgeMs;
}

void CVmPeerNodeMgmt::reset_json_peers() {
  // The stamps are left alone, so a node with a retry already scheduled by retry_http_download
  // still waits for it.
  for (node_ptr& node : m_json_http) node->state = VP_PEER_LINK_NODE::kReady;
  if (dump_enabled(kDumpStore)) dump_write(kDumpStore, "[peer node]|reset all json peer to init status|");
}

int32_t CVmPeerNodeMgmt::reset_all() {
  for (node_ptr& node : m_json_http) node->state = VP_PEER_LINK_NODE::kReady;
  for (node_ptr& node : m_vmp_http) node->state = VP_PEER_LINK_NODE::kReady;
  m_priority_lists.clear();
  m_super_nodes.clear();
  // Has to go with the two lists above, whose nodes it pointed to. Pointers obtained earlier from
  // find are invalid after this call as well.
  m_by_address.clear();
  m_web_paths.clear();
  return 0;
}

int32_t CVmPeerNodeMgmt::add_configured_peers() {
  const Settings& s = peer_node_mgmt_settings();
  if (s.enable_force_peer == 0) return 0;
  // The three lists are read in parallel, entry i of each describing one peer. If their lengths
  // differ, none of the peers is added.
  if (s.just_peer_ip.empty() || s.just_peer_ip.size() != s.just_peer_port.size() ||
      s.just_peer_ip.size() != s.just_peer_udp_port.size()) {
    return 0;
  }
  for (size_t i = 0; i < s.just_peer_ip.size(); ++i) {
    peer_info peer;
    // Configured addresses come in network order, while the store and its index work with host
    // order.
    peer.public_ip = swap32(s.just_peer_ip[i]);
    peer.tcp_port = s.just_peer_port[i];
    peer.udp_port = s.just_peer_udp_port[i];
    peer.nat_type = kNatOpen;
    // Without this flag add_temp_peer would refuse the peer as kNoReliableUdp when
    // enable_just_udpt_peer is on.
    peer.id.set_flag12();
    peer.id.set_version(s.just_peer_udp_port[i]);
    add_temp_peer(peer, kSourceConfigured, 0);
  }
  return 0;
}

int32_t CVmPeerNodeMgmt::add_saved_media_server() {
  if (peer_node_mgmt_settings().enable_add_ms_info == 0) return 0;
  VM::saved_ms_info saved;
  if (global_info().get_saved_ms_info(saved) < 0) return 0;
  if (dump_enabled(kDumpStore)) {
    dump_write(kDumpStore, VM::format("[peer node]|add saved ms|pubip=%1%|tcp_port=%2%|udp_port=%3%|bytes=%4%|",
                                      dotted(saved.ip), saved.tcp_port, saved.udp_port, saved.reserved));
  }
  peer_info peer;
  // Stored as it is, without the swap that configured addresses need: the saved address is already
  // in host order, as dotted() above also expects.
  peer.public_ip = saved.ip;
  peer.tcp_port = saved.tcp_port;
  peer.udp_port = saved.udp_port;
  peer.nat_type = kNatOpen;
  // This mark sends the node to m_super_nodes. It also makes it subject to the media-server
  // filters, so just_normal_peer = 1 refuses it; the result is not passed on, and 0 is returned
  // either way.
  peer.set_peer_super_node(true);
  add_temp_peer(peer, kSourceConfigured, 0);
  return 0;
}
