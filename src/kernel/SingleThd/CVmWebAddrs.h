#pragma once
// CVmWebAddrs: the media-server and metadata URLs a task learnt (from its
// task URL, its metadata or the locator), waiting in the net grid until their
// host resolves in the background; each then becomes an HTTP source of the
// task's peers pool (add_web_peer), which makes the metadata peer for it.
// Also the grid's ready gate: small-file fetching is held back for the first
// seconds after a start, unless a task has nothing to wait for.
//
// Owned by the net grid; kernel thread-pool thread only. The ready delay is
// one process-wide value, cleared for every grid by the first that clears it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "kernel/Protocol/peer_node.h"

// One waiting address; kind 5 JSON description, 6 metafile.
struct web_addrs_ {
  std::wstring path;
  int32_t kind = 0;
  int32_t port = 0;
  uint8_t flag = 0;
};

class CVmWebAddrs {
public:
  static constexpr double kInitialReadyDelay = 6.0;
  static constexpr size_t kBuffer = 200; // wide characters of host and path

  // The pool's add_web_peer: (record, host, path, kind 5 or 6, flag).
  using AddWebPeer =
      std::function<int32_t(const peer_info&, const std::string& host, const std::string& path, int32_t, bool)>;
  // The background resolver (replaceable in tests).
  struct Hooks {
    std::function<int32_t(const std::wstring&)> push; // queues a host on the resolver
    std::function<int32_t(const std::wstring&)> lookup; // network-order address, -1 not yet
  };

  CVmWebAddrs();
  explicit CVmWebAddrs(Hooks hooks);

  // `kind` 1 (description) or 0 (metafile); -1 for a URL that does not split
  // (no path, bad port, empty or over-long host or path) or another kind.
  // Otherwise the resolver's answer to queuing the host.
  int32_t add_web_address(int32_t kind, const std::wstring& url, int32_t flag);
  // Hands every address whose host resolved to `add`; the number handed.
  int32_t add_http_peers(const AddWebPeer& add);
  bool empty() const { return m_addrs.empty(); }
  size_t size() const { return m_addrs.size(); }
  const std::map<std::wstring, web_addrs_>& addresses() const { return m_addrs; }

  // The ready delay in seconds (6.0 until cleared).
  static double ready_delay();
  static void clear_ready_delay();
  // Tests only: back to the initial delay.
  static void reset_ready_delay();

private:
  Hooks m_hooks;
  std::map<std::wstring, web_addrs_> m_addrs;
};
