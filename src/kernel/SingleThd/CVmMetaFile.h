#pragma once
// CVmMetaFile: asks peers for the task's metafile (a node of type 202 without
// payload), at most once per peer until the peer is forgotten, and at most
// once every 6 s overall (the clock starts at 0, so nothing goes out in the
// first 6 s of the kernel clock). Peers are not owned; the caller removes a
// peer before it goes. Kernel thread-pool thread only.

#include <cstdint>
#include <map>
#include <string>

class IVmPeer;

struct META_REQ_INFO {
  uint32_t request_ms = 0;
};

class CVmMetaFile {
public:
  static constexpr int32_t kMetafileRequest = 202;
  // Least time between two metafile requests, and from the kernel clock's
  // start to the first: the default of the setting
  // "metafile_request_interval_ms".
  static constexpr uint32_t kIntervalMs = 6000;

  virtual ~CVmMetaFile() = default;

  virtual int32_t remove_peer(IVmPeer* peer);
  // -1 when the peer may not be asked for seed files; else 0 (also when
  // nothing was sent).
  virtual int32_t request_metafile(IVmPeer& peer);

  bool asked(IVmPeer* peer) const { return m_asked.count(peer) != 0; }

private:
  std::map<IVmPeer*, META_REQ_INFO> m_asked;
  uint32_t m_last_request_ms = 0;
};
