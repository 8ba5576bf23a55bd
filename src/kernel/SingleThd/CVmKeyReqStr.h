#pragma once
// CVmKeyReqStr: the fast peer list of the on-demand request strategy: a
// handful of peers that delivered their last sub-piece quickest, each marked
// as a fast peer on the peer itself (IVmPeer::set_fast_peer). A key request
// (index, value) made while the window starts at that index rebuilds the
// list from the active peers, at most once per "build_fast_peer_list_interval"
// (item 57, counted in seconds); the list is never filled for a window past
// "fast_peer_max_slide" (item 56). Items are read once per process.
//
// The list does not own its peers: the grid removes a closing peer with
// erase_fast_peer before the pool lets it go.
// Threads: kernel thread-pool thread only.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "kernel/common/VmTimer.h"

class IVmPeer;

class CVmKeyReqStr {
public:
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
  static constexpr size_t kMaxPasses = 6;

  virtual ~CVmKeyReqStr() = default;

  // Rebuilds the list from `candidates` when `index` is the current slide.
  int32_t set_key_request(uint32_t index, uint32_t value, const std::list<std::shared_ptr<IVmPeer>>& candidates);
  // The window's current start; a key made for another start is forgotten.
  int32_t set_slide(int32_t value);
  // True when no listed peer has a smaller speed figure than `peer`.
  bool is_fast_enough(IVmPeer* peer);
  // Empties the list (the peers keep their marks).
  void clear() { m_peers.clear(); }
  // Offers a peer that just delivered a sub-piece.
  int32_t update_fast_peer(IVmPeer* peer);
  // Takes the peer off the list and its mark away.
  void erase_fast_peer(IVmPeer* peer);
  size_t size() const { return m_peers.size(); }
  const std::list<IVmPeer*>& peers() const { return m_peers; }
  uint32_t key_index() const { return m_key_index; }
  uint32_t key_value() const { return m_key_value; }

private:
  void rebuild(const std::list<std::shared_ptr<IVmPeer>>& candidates);

  std::list<IVmPeer*> m_peers;
  uint32_t m_key_index = kNoKey;
  uint32_t m_key_value = 0;
  int32_t m_slide = -1;
  VM::timer m_rebuild_timer;
};
