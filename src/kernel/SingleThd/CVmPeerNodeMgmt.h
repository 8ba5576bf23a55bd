#pragma once
// CVmPeerNodeMgmt: one task's store of connect candidates. Trackers, media-
// server lists, configuration, the saved media server and the task's HTTP
// sources put candidates in; connect_candidates posts connect requests from
// it in rations (per call, per node by a retry wait, a credit and a status,
// per store by a cap on wide posts); link results hand nodes back
// (requeue_node) for a later retry.
//
// Ownership: a member of the task's CVmPeersPool. The store owns every node
// it lists; a node lives in exactly one list, and nodes of the media-server
// and priority lists are also reachable through the address index.
// Threads: kernel thread-pool thread only; no lock.
// Configuration items are read once per process, at the first store's first
// use (reload_settings re-reads them, for tests).

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/SingleThd/VmConnectPost.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"

class CVmPeerNodeMgmt {
public:
  // Source kinds the store itself distinguishes.
  static constexpr int32_t kSourceFront = 1;     // goes first, takes over the source on a repeat
  static constexpr int32_t kSourcePeerTrack = 2; // only with enable_peer_track
  static constexpr int32_t kSourceConfigured = 3;
  static constexpr int32_t kSourceJsonHttp = 5;
  static constexpr int32_t kSourceVmpHttp = 6;
  // Destination kinds of connect_candidates.
  static constexpr uint32_t kDestPeers = 0;
  static constexpr uint32_t kDestSuperNodes = 1;
  static constexpr uint32_t kDestBoot = 3;
  static constexpr uint32_t kDestJsonHttp = 4;
  static constexpr uint32_t kDestVmpHttp = 5;
  static constexpr uint32_t kDestWide = 6;
  static constexpr uint32_t kDestLiveServers = 7;
  // add_temp_peer results.
  static constexpr int32_t kAdded = 0;
  static constexpr int32_t kRefused = 2;
  static constexpr int32_t kSelf = 3;
  static constexpr int32_t kNoReliableUdp = 4;
  static constexpr int32_t kKnown = 5;
  static constexpr int32_t kServerRefused = 6;

  static constexpr int32_t kNewNodeAgeMs = 150000;
  static constexpr int32_t kRetryWaitMs = 150000;
  static constexpr int32_t kShortRetryWaitMs = 40000;
  static constexpr int32_t kLiveServerRetryWaitMs = 30000;
  static constexpr int32_t kResetAgeMs = 300000;
  static constexpr int32_t kWidePostCap = 60;
  static constexpr double kHttpWaitS = 5.0;

  using node_ptr = std::unique_ptr<VP_PEER_LINK_NODE>;
  using node_list = std::list<node_ptr>;

  // `poster` replaces the kernel's connect road (post_connect) for tests.
  explicit CVmPeerNodeMgmt(connect_poster poster = {});
  CVmPeerNodeMgmt(const CVmPeerNodeMgmt&) = delete;
  CVmPeerNodeMgmt& operator=(const CVmPeerNodeMgmt&) = delete;

  // A candidate reported by a source; one of the add results above.
  int32_t add_temp_peer(const peer_info& peer, int32_t source, int32_t priority);
  // An HTTP source (source 5 json, 6 metafile); -1 when host + path is known.
  int32_t add_web_peer(const peer_info& peer, const std::string& host, const std::string& path, int32_t source,
                       bool immediate);
  // Posts up to n counted connect requests for a destination kind; the
  // number of counted posts (HTTP destinations 4 and 5 post every eligible
  // node and count none).
  int32_t connect_candidates(uint32_t n, uint32_t destination);
  // Hands a node back after its link result; -1 when it is not stored.
  int32_t requeue_node(const VP_PEER_LINK_NODE& link, bool take_credit, bool stamp, bool to_front);
  // Schedules the next try of an HTTP source with a growing delay; -1 for a
  // source other than 5 and 6.
  int32_t retry_http_download(const std::string& web_path, int32_t source);
  // Makes the node with this peer id eligible again (kind 1 media servers,
  // 3 or 6 the priority list of `priority`).
  int32_t reset_link_node(const uint8_t* peer_id, int32_t kind, int32_t priority);
  // The same for the node stored at an address: media servers named by the
  // locator all carry one peer id, so an id does not tell them apart.
  void reset_node_at(uint32_t public_ip, uint16_t tcp_port);
  void reset_json_peers();
  // Forgets every ordinary candidate and media server; the HTTP lists keep
  // their nodes (reset to eligible).
  int32_t reset_all();
  int32_t add_configured_peers();
  int32_t add_saved_media_server();
  // Asks the connector set to drop every connect still queued for the task
  // (a request with add 0); what the poster answers.
  int32_t drop_queued_connects();
  // "enable_force_peer" (item 181): only the configured peers are used, and
  // tracker and locator lists are dropped.
  static bool force_peer_only();
  void set_vmp_http_open(bool on) { m_vmp_http_open = on; }
  void set_json_http_open(bool on) { m_json_http_open = on; }
  void set_task_hash(const VM::peer& hash) { m_task_hash = hash; }
  void set_task_state(int32_t peer_count, int32_t progress) {
    m_peer_count = peer_count;
    m_progress = progress;
  }
  // Media servers plus every priority list.
  int32_t candidate_count() const;
  int32_t vmp_http_peer_count() const { return static_cast<int32_t>(m_vmp_http.size()); }

  // The delay of the n-th HTTP retry (n outside 1..4 counts as 4): base
  // 2^(n-1) s plus a random share below the base, in ms.
  static int32_t retry_delay(int32_t n);
  static void reload_settings();

  // --- views for the pool and tests ---
  bool vmp_http_open() const { return m_vmp_http_open; }
  bool json_http_open() const { return m_json_http_open; }
  int32_t wide_posts() const { return m_wide_posts; }
  // The stored node of an address, or null.
  const VP_PEER_LINK_NODE* find(uint32_t public_ip, uint16_t tcp_port) const;
  const node_list& super_nodes() const { return m_super_nodes; }
  const node_list& json_http() const { return m_json_http; }
  const node_list& vmp_http() const { return m_vmp_http; }
  // The list of a priority, or null.
  const node_list* priority_list(int32_t priority) const;

private:
  using priority_map = std::map<int32_t, node_list, std::greater<int32_t>>;

  static uint64_t key_of(const peer_node& peer) {
    return (static_cast<uint64_t>(peer.public_ip) << 32) | peer.tcp_port;
  }
  bool accept_peer(const peer_info& peer, int32_t source) const;
  bool is_self(const peer_info& peer) const;
  void add_node(const VP_PEER_LINK_NODE& node, node_list& list, bool front);
  int32_t post_connect_peer(node_list& list, uint32_t n, uint32_t destination);
  int32_t retry_wait(uint32_t destination) const;
  int32_t post(const VP_PEER_LINK_NODE& node, uint32_t destination);

  node_list m_super_nodes;
  node_list m_json_http;
  node_list m_vmp_http;
  priority_map m_priority_lists;
  std::set<std::string> m_web_paths;
  std::map<uint64_t, VP_PEER_LINK_NODE*> m_by_address;
  int32_t m_peer_count = 0;
  int32_t m_progress = 0;
  VM::peer m_task_hash;
  int32_t m_wide_posts = 0;
  VM::timer m_http_timer;
  bool m_http_timer_started = false;
  bool m_vmp_http_open = false;
  bool m_json_http_open = false;
  connect_poster m_poster;
};
