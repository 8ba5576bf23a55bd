/*
 * Picks one of three codecs from a peer id, testing the media-server flag first and the version
 * second.
 */
#include "kernel/Protocol/VmProtocolFactory.h"

#include "kernel/Protocol/CVmBtProtocol.h"
#include "kernel/Protocol/CVmP2mProtocol.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/VmConfig.h"

namespace {
}

std::unique_ptr<IProtocol> create_protocol(const VM::peer& peer_id) {
  static const bool ms_encrypt = config_get_int(config_item::kEnableMsEncrypt) != 0;
  const peer_id_t id(peer_id.data(), VM::peer::kSize);
  // With the switch off, a flagged id is not refused but goes on to the version test.
  if (id.flag5() && ms_encrypt) return std::make_unique<CVmP2mProtocol>();
  if (id.version() >= 5) return std::make_unique<CVmP2pProtocol>();
  return std::make_unique<CVmBtProtocol>();
}
