#pragma once
// CVmMetaFile: asks media servers for a task's metafile (a message of type
// 202 without payload): each peer at most once (until remove_peer), and at
// most one request every 6 s across all peers, so that a task starting from
// a bare hash does not flood its media servers.
// The peers are kept as identities only and never dereferenced after the
// call that named them. Owned by the task's grid; kernel thread-pool thread.

#include <cstdint>
#include <map>

class IVmPeer;

class CVmMetaFile {
public:
  static constexpr uint32_t kRequestGapMs = 6000;

  virtual ~CVmMetaFile() = default;

  // Forgets the peer, so that it may be asked again; 0.
  virtual int32_t remove_peer(IVmPeer* peer);
  // -1 when the peer may not deliver the metafile; else 0, a request sent
  // only when the peer was not asked yet and the last request is more than
  // 6 s old.
  virtual int32_t request_metafile(IVmPeer* peer);

  bool asked(IVmPeer* peer) const { return m_asked.count(peer) != 0; }

private:
  std::map<IVmPeer*, uint32_t> m_asked;
  uint32_t m_last_request = 0;
};
