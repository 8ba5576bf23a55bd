#include "kernel/start/CVmInit.h"

#include <memory>
#include <string>

#include "kernel/CVmAsyHost.h"
#include "kernel/CVmThreadPool.h"
#include "kernel/CVmWorkThread.h"
#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmPlayerConnection.h"
#include "kernel/LocalIO/CVmSocketIO.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/Peer/CVmListeners.h"
#include "kernel/Peer/CVmPeerImp.h"
#include "kernel/Peer/CVpConnectors.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeerAddInterface.h"
#include "kernel/SingleThd/VmConnectPost.h"
#include "kernel/Task/CVmAnalyzePlayerMessage.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/CVmBootTaskTimer.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/VmKernelVersion.h"
#include "kernel/VmWorkItemMessage.h"
#include "foundation/VmText.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/Peer/VmNatSessionSink.h"
#include "kernel/nat/nat_sessions.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/start/VmSessionHooks.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/session/CVmAgentdVisitor.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/start/CVmTrackerProxyServices.h"
#include "kernel/start/CVmLoadTaskWorkItem.h"
#include "kernel/start/CVmWebServerTaskServices.h"
#include "kernel/tracker/CVmLocationVisitor.h"
#include "kernel/tracker/VmHttpReporter.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/source/VmHttpPeers.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "kernel/udpt/udpt_api.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kDumpInit = 14;
constexpr uint16_t kActivePortType = 2;
constexpr uint16_t kPassivePortType = 4;
constexpr int32_t kWorkItemQueue = 4;
constexpr int32_t kWorkItemMessage = 3;

// A finished work thread's notice goes to the message pump, whose handler
// removes the thread. A refused post leaves the record with us.
void post_work_item(int32_t id, int32_t state) {
  auto* record = new message::workitem{id, state};
  if (post_to_message_pump(kWorkItemQueue, kWorkItemMessage, record) != 0) delete record;
}

std::string mac_hex(const CVpGlobalInfo& info) {
  const auto mac = info.mac_address();
  return bytes_to_hex(mac.data(), mac.size());
}
} // namespace

std::atomic<int32_t> CVmInit::s_load_thread_id{-1};

int32_t CVmInit::run() {
  CVpGlobalInfo& info = global_info();
  CVmThreadPool& pool = CVmThreadPool::instance();

  // The sessions and the NAT detector reach the modules above them
  // through hooks; they must be in place before any of them starts.
  install_session_hooks();

  // 1-2: statistics reporters.
  reporter_create(is_active_mode() ? kActivePortType : kPassivePortType, info.local_peer_id().to_hex(),
                  kernel_version_wide(), std::wstring(), mac_hex(info));
  if (dump_enabled(kDumpInit)) dump_write(kDumpInit, "init_zoded Ready|");
  http_reporter_create();
  if (dump_enabled(kDumpInit)) dump_write(kDumpInit, "init_http Ready|");

  // 3: the UI socket server joins the pool only when its socket opened. A
  // player's hello turns its connection into a player connection.
  CVmPlayerConnection::install();
  if (CVmSocketIO* ui = CVmSocketIO::instance(); ui != nullptr) {
    pool.add_resource(ui, CVmThreadPool::kMainListOnly);
  }

  // 4: the resolver follows network changes to drop stale answers.
  CVmNetworkStatusIndicator::instance()->add_observer(&CVmAsyHost::instance());

  // 5-7: transport. The shared UDP port carries reliable UDP (type 4096)
  // and NAT sessions (type 2048) from its first datagram on; the indicator
  // opens it on the listen port and records the port bound.
  CVmSocketReactor::instance()->start_thread();
  CVmUdpHandlerFactory::instance()->set_handler_type(1);
  CVmNetworkStatusIndicator* indicator = CVmNetworkStatusIndicator::instance();
  indicator->attach_udp_observer(CVmUpdtObserver::instance());
  indicator->attach_udp_observer(VM::nat_sessions::instance());
  indicator->start();

  // 8-10: tracker proxies and the web server (served twice per pass), which
  // reads media through the task container and piece storage.
  web_server_services_install(&CVmWebServerTaskServices::instance());
  CVmTrackerProxyServices::install();
  CVmTrackerVisitorsProxy* trackers = CVmTrackerVisitorsProxy::instance();
  trackers->create_visitors();
  pool.add_resource(trackers, CVmThreadPool::kMainListOnly);
  pool.add_resource(CVmWebServerIO::instance(), CVmThreadPool::kAlsoPriority);
  pool.add_resource(CVmWebServers::instance(), CVmThreadPool::kAlsoPriority);

  // 11-13: NAT detection, tracker-list locator, NAT sessions.
  CVmNatInterface::instance()->start();
  CVmLocationVisitor::instance()->start();
  pool.add_resource(VM::nat_sessions::instance(), CVmThreadPool::kMainListOnly);
  // NAT-session connectors start their traversals on the kernel's manager.
  set_connector_nat_sessions({nat_sessions_connect, nat_sessions_close});

  // 14: the message pump. A task made by the first request gets the
  // network grid even when stored tasks have not loaded yet: a task keeps
  // the grid of its first start, and an idle one never asks for a source.
  CVmNetGrid::install();
  CVmMessagePump* pump = CVmMessagePump::instance();
  // The pump's two analyses answer the UI and player requests. The UI
  // socket answers a hello at once, but the requests it takes wait in the
  // pump until the stored tasks are loaded: a start for a stored task must
  // find it.
  CVmEntityTask::register_with_factory();
  pump->set_ui_analysis(std::make_unique<CVmAnalyzeUIMessage>());
  pump->set_player_analysis(std::make_unique<CVmAnalyzePlayerMessage>());
  if (pump->init_queues() != 0) return -1; // the pump said which analysis is missing
  pump->hold_ui_requests_until(tasks_loaded);
  pool.add_resource(pump, CVmThreadPool::kMainListOnly);
  // The boot task's time-out runs on the pool, not only on its grid's
  // passes: a boot whose files never come must still end.
  pool.add_resource(&CVmBootTaskTimer::instance(), CVmThreadPool::kMainListOnly);

  // 15-16: peers. Both live until the process ends. Every accepted or
  // outgoing connection (and every failed connect) reaches the task's peers
  // pool through the peer-add interface; the pools post their candidates to
  // the connector set. Without listeners (item 71) the set still runs.
  set_connection_sink([](const CVmPerHandleMsg& message) { return CVmPeerAddInterface::instance().add_peer(message); });
  // The pools make every peer through the factory: HTTP sources and the
  // HTTP media servers of small-video and live tasks, and the peer-protocol
  // peers (other kernels and media servers speaking their dialect). Without
  // the latter every finished connect is dropped.
  install_http_peer_makers();
  register_client_peer_maker();
  auto* listeners = new CVmListeners();
  listeners->start(CVmNatInterface::instance()->get_nat_info().get_local_address());
  pool.add_resource(listeners, CVmThreadPool::kMainListOnly);
  CVpConnectors* connectors = new CVpConnectors();
  set_connect_poster([connectors](const link_node_with_ih& request) { return connectors->post_connect(request); });
  pool.add_resource(connectors, CVmThreadPool::kMainListOnly);

  // 17-18: agent server and reliable UDP.
  CVmAgentdVisitor::instance()->start();
  udpt_api::instance().start();

  // 19: stored tasks load on a work thread of their own.
  set_work_item_sink(post_work_item);
  s_load_thread_id.store(CVmWorkThreadContainer::instance().add_and_start(
      std::make_unique<CVmWorkThread>(std::make_unique<CVmLoadTaskWorkItem>())));

  // 20: piece storage threads.
  FileSystem::CVmFileThread::instance()->start();
  FileSystem::CVmMp4ParserThread::instance()->start();
  return 0;
}
