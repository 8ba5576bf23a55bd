/*
 * Answers the tracker proxies by passing calls on to kernel singletons and free functions. Calls
 * that carry a task hash first look up that task's peers pool, and do nothing or return false when
 * there is none. The network status is the one value kept here: install() seeds it from the
 * indicator, and on_network_status() updates it as notices arrive.
 */
#include "kernel/start/CVmTrackerProxyServices.h"

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/SingleThd/CVmPeerNodeMgmt.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmFormat.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/source/CVmTunerVisitorImpl.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/tracker/CVmLocationVisitor.h"
#include "kernel/tracker/CVmPeerTrackerWorker.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int32_t kSyncQueue = 0;
constexpr int32_t kTaskQueryMessage = 2;

// The global rate limit object doubles as the task manager. The cast gives null when no such
// object exists or it is of another type, so callers need a single null check for "no manager" and
// "no pool for this hash".
CVmPeersPool* find_pool(const VM::peer& hash) {
  auto* tasks = dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
  return tasks != nullptr ? tasks->find_peers_pool(hash) : nullptr;
}

} // namespace

CVmTrackerProxyServices& CVmTrackerProxyServices::instance() {
  static CVmTrackerProxyServices services;
  return services;
}

tracker_common::i_task_visitor* CVmTrackerProxyServices::task_visitor() {
  return tracker_common::i_task_visitor::instance();
}

void CVmTrackerProxyServices::destroy_task_visitor() { tracker_common::i_task_visitor::destroy_instance(); }

iTunerVisitor* CVmTrackerProxyServices::tuner_visitor() { return tuner_visitor_instance(); }

void CVmTrackerProxyServices::destroy_tuner_visitor() { tuner_visitor_destroy(); }

int CVmTrackerProxyServices::tracker_list_version() { return CVmLocationVisitor::instance()->get_list_version(); }

int CVmTrackerProxyServices::tracker_list(tracker_list_info_t& out) {
  return CVmLocationVisitor::instance()->get_tracker_list(out);
}

std::unique_ptr<ptv::i_ptvisitor> CVmTrackerProxyServices::make_peer_tracker_worker() {
  return std::make_unique<ptv::CVmPeerTrackerWorker>();
}

// Takes ownership of the record, which must not be null because its hash is read first. When no
// pool matches, the record is freed on return and false is the caller's sole sign that the list
// was dropped.
bool CVmTrackerProxyServices::deliver_peer_list(std::unique_ptr<task_peerinfo_t> record) {
  CVmPeersPool* pool = find_pool(record->hash);
  if (pool == nullptr) return false;
  pool->on_tracker_peer_list(std::move(record));
  return true;
}

void CVmTrackerProxyServices::set_rate_hint(const VM::peer& hash, int32_t sum, int32_t first) {
  if (CVmPeersPool* pool = find_pool(hash)) pool->set_rate_hint(sum, first);
}

void CVmTrackerProxyServices::mark_rate_missing(const VM::peer& hash) {
  if (CVmPeersPool* pool = find_pool(hash)) pool->mark_rate_missing();
}

void CVmTrackerProxyServices::query_task_sync(tracker_common::task_info_t& record) {
  // The message carries the address of the caller's own record, so this relies on send_sync not
  // returning while a handler still uses it.
  CVmMessagePump::instance()->send_sync(kSyncQueue, kTaskQueryMessage, &record);
}

void CVmTrackerProxyServices::collect_tracker_tasks(std::list<ptv::task_info>& out) {
  CVmTaskContainer::instance().collect_tracker_task_infos(out);
}

tracker_nat_info CVmTrackerProxyServices::nat_info() {
  CVmNatInterface* nat = CVmNatInterface::instance();
  // The four fields below come from one copy of the NAT information, so they belong together.
  // has_extra is asked of the interface separately and may reflect a later moment.
  const VM::nataddr info = nat->get_nat_info();
  tracker_nat_info out;
  out.local = info.get_local_address();
  out.public_address = info.get_public_address();
  out.nat_type = info.get_nat_type();
  out.extra = static_cast<int32_t>(info.get_extra());
  out.has_extra = nat->has_extra();
  return out;
}

void CVmTrackerProxyServices::install() {
  set_tracker_proxy_services(&instance());
  CVmNetworkStatusIndicator* indicator = CVmNetworkStatusIndicator::instance();
  indicator->add_observer(&instance());
  // Read after the observer is added: a change that falls between the two steps is seen by this
  // read, while the reverse order would miss it.
  instance().m_network_status = indicator->get_status();
}

int32_t CVmTrackerProxyServices::on_network_status(int32_t status) {
  // Values outside 0 to 2, negative ones included, leave the stored status alone: after 2, a
  // notice of 3 still reads as 2.
  if (status >= 0 && status <= 2) m_network_status = status;
  return 0;
}

int32_t CVmTrackerProxyServices::network_status() { return m_network_status; }

// The leading :: selects the free function; without it the method would call itself without end.
void CVmTrackerProxyServices::report_record(const char* text) { ::report_record(text); }

VM::peer CVmTrackerProxyServices::own_peer_id() { return global_info().GetGlobalPeerId(); }

const char* CVmTrackerProxyServices::kernel_version_text() { return kernel_version(); }
