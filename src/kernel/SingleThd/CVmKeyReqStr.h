#pragma once
// CVmKeyReqStr: the fast peer list of the on-demand request strategy: at
// most a handful of peers that recently delivered sub-pieces fastest (a
// smaller last-sub-piece figure in their status record is faster), each
// marked fast on the peer itself. The list is rebuilt from the pool's active
// peers at most once per "build_fast_peer_list_interval" (item 57, counted
// in seconds), only while the current slide is within "fast_peer_max_slide"
// (item 56). The peers are not owned; the strategy erases a peer before it
// goes. Kernel thread-pool thread only.

#include <cstdint>
#include <list>

#include "kernel/SingleThd/IForPeer.h"
#include "foundation/VmTimer.h"

class IVmPeer;

class CVmKeyReqStr {
public:
  static constexpr uint32_t kNoKey = 0xFFFFFFFF;
  static constexpr size_t kMaxRebuilt = 6;

  CVmKeyReqStr();
  virtual ~CVmKeyReqStr() = default;

  // Reached only through the context's add_key_request, which nothing
  // calls: not reached.
  int32_t set_key_request(uint32_t index, uint32_t value, const peer_list& candidates);
  int32_t set_slide(int32_t value);
  // Reached only through the data facade's is_fast_enough, which nothing
  // calls: not reached.
  bool is_fast_enough(IVmPeer& peer);
  // Empties the list; the peers keep their fast marks.
  void clear() { m_fast_peers.clear(); }
  int32_t update_fast_peer(IVmPeer& peer);
  void erase_fast_peer(IVmPeer& peer);
  size_t size() const { return m_fast_peers.size(); }

  uint32_t key_index() const { return m_key_index; }
  uint32_t key_value() const { return m_key_value; }
  const std::list<IVmPeer*>& fast_peers() const { return m_fast_peers; }

  // The speed figure of a peer (smaller is faster) and whether it may be
  // listed by a rebuild.
  static int64_t speed_of(IVmPeer& peer);
  static bool eligible(IVmPeer& peer);

private:
  void rebuild(const peer_list& candidates);

  std::list<IVmPeer*> m_fast_peers;
  uint32_t m_key_index = kNoKey;
  uint32_t m_key_value = 0;
  int32_t m_current_slide = -1;
  VM::timer m_rebuild_stopwatch;
};
