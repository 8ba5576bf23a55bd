#pragma once
// create_protocol: the codec for a new connection to a peer, chosen from the
// remote's 20-byte peer id: the media-server dialect for a super node (flag
// bit 5) while configuration item 67 (enable_ms_encrypt, default 1, read once
// per process) is on; the own dialect for a peer of traits version 5 or more;
// the BitTorrent-style dialect otherwise. The caller owns the codec.

#include <memory>

#include "kernel/Protocol/IProtocol.h"
#include "kernel/common/VmPeer.h"

std::unique_ptr<IProtocol> create_protocol(const VM::peer& peer_id);
