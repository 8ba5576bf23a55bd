/*
 * Forwards admission, download choice and request allocation to the strategy it is given, passing
 * itself as the context, and builds peer-exchange messages from two stored lists. The set
 * functions replace a list; the build functions only read it, so one list can answer several
 * peers.
 */
#include "kernel/SingleThd/CVmContextBase.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/IStrategy.h"
#include "plugin/Dump/VmConfig.h"

namespace {

// Kept outside the function so that reload_settings can clear it; the next call then reads the
// configuration again.
bool s_loaded = false;

bool peer_track_enabled() {
  static int s_value = 1;
  if (!s_loaded) {
    s_value = config_get_int(config_item::kEnablePeerTrack);
    s_loaded = true;
  }
  return s_value != 0;
}

} // namespace

void CVmContextBase::reload_settings() { s_loaded = false; }

int32_t CVmContextBase::evaluate_peer(IVmPeer* peer, IStrategy* peer_strategy) {
  return peer_strategy->evaluate_peer(peer, this);
}

int32_t CVmContextBase::check_if_download(IVmPeer* peer, IStrategy* peer_strategy) {
  return peer_strategy->check_if_download(peer, this);
}

int32_t CVmContextBase::allocate_requests(IVmPeer* peer, IStrategy* request_strategy, uint32_t count,
                                          uint32_t interval) {
  return request_strategy->allocate_requests(peer, this, static_cast<int32_t>(count), static_cast<int32_t>(interval));
}

void CVmContextBase::set_exchange_list_1(std::list<peer_info>& peers) {
  m_exchange_1.clear();
  // Splicing moves the nodes without copying and leaves the caller's list empty.
  m_exchange_1.splice(m_exchange_1.end(), peers);
}

void CVmContextBase::set_exchange_list_2(std::list<peer_info>& peers) {
  m_exchange_2.clear();
  m_exchange_2.splice(m_exchange_2.end(), peers);
}

std::unique_ptr<CVmPeerExchangeMsg> CVmContextBase::build_exchange_msg(const std::list<peer_info>& peers,
                                                                       IVmPeer* asking) {
  if (!peer_track_enabled() || asking == nullptr || peers.empty()) return nullptr;
  const uint8_t* id = asking->get_peer_id();
  // The null test must come first, because peer_id_t is built from the id bytes.
  if (id == nullptr || !peer_id_t(id, peer_id_t::kSize).flag11()) return nullptr;
  // The message is sized from the list, so the loop fills entries 0 to size - 1.
  auto message = std::make_unique<CVmPeerExchangeMsg>(static_cast<uint32_t>(peers.size()));
  uint32_t i = 0;
  for (const peer_info& peer : peers) message->set_entry(i++, peer);
  return message;
}

std::unique_ptr<CVmPeerExchangeMsg> CVmContextBase::build_exchange_msg_1(IVmPeer* asking) {
  return build_exchange_msg(m_exchange_1, asking);
}

std::unique_ptr<CVmPeerExchangeMsg> CVmContextBase::build_exchange_msg_2(IVmPeer* asking) {
  return build_exchange_msg(m_exchange_2, asking);
}
