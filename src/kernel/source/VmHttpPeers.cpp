/*
 * Gives the peer factory one maker for each of three peer families, and replaces each with an
 * empty one on uninstall. Only the HTTP maker passes the kind on to its peer.
 */
#include "kernel/source/VmHttpPeers.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/source/CVmHttpLiveMSPeer.h"
#include "kernel/source/CVmHttpPeer.h"
#include "kernel/source/CVmHttpSmallVideoMSPeer.h"

void install_http_peer_makers() {
  set_peer_maker(PeerFamily::kHttp, [](int32_t kind) -> std::shared_ptr<IVmPeer> {
    return std::make_shared<CVmHttpPeer>(kind);
  });
  set_peer_maker(PeerFamily::kLiveServer,
                 [](int32_t) -> std::shared_ptr<IVmPeer> { return std::make_shared<CVmHttpLiveMSPeer>(); });
  set_peer_maker(PeerFamily::kSmallVideoServer,
                 [](int32_t) -> std::shared_ptr<IVmPeer> { return std::make_shared<CVmHttpSmallVideoMSPeer>(); });
}

// Covers the same families as install, so a family added there needs its line here too.
void uninstall_http_peer_makers() {
  set_peer_maker(PeerFamily::kHttp, {});
  set_peer_maker(PeerFamily::kLiveServer, {});
  set_peer_maker(PeerFamily::kSmallVideoServer, {});
}
