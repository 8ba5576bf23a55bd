/*
 * Gives the answers of a strategy asked something outside its role: -1, false, 0 or no action,
 * without touching the peer or the context.
 */
#include "kernel/SingleThd/IStrategy.h"

int32_t IStrategy::evaluate_peer(IVmPeer*, IContext*) { return -1; }
int32_t IStrategy::check_if_download(IVmPeer*, IContext*) { return -1; }
int32_t IStrategy::build_download_peers(IContext*) { return -1; }
int32_t IStrategy::set_play_rate(int32_t) { return -1; }
void IStrategy::set_play_status(int32_t) {}
int32_t IStrategy::allocate_requests(IVmPeer*, IContext*, int32_t, int32_t) { return -1; }
int32_t IStrategy::add_key_request(uint32_t, uint32_t, IContext*) { return -1; }
bool IStrategy::is_fast_enough(IVmPeer*) { return false; }
void IStrategy::clear_fast_peers() {}
// Unlike the other peer operations this answers 1 rather than -1, so a caller testing for a
// negative result sees no refusal; is_key_peer forwards here and gets the same 1.
int32_t IStrategy::update_fast_peer(IVmPeer*) { return 1; }
void IStrategy::erase_fast_peer(IVmPeer*) {}
bool IStrategy::need_more_peers(IContext*) { return false; }
int32_t IStrategy::dynamic_max_download_peer_count(IContext*) { return 0; }
void IStrategy::on_dispatch(IContext*) {}
void IStrategy::on_first_peer_connect(bool) {}
