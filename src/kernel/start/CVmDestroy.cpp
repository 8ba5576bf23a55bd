#include "kernel/start/CVmDestroy.h"

#include <string>

#include "kernel/CVmAsyHost.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVmThreadPool.h"
#include "kernel/CVmWorkThread.h"
#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLDispatch.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/Task/CVmBootTaskTimer.h"
#include "kernel/LocalIO/CVmSocketIO.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/SingleThd/VmTaskManagement.h"
#include "kernel/Task/VmPreloadTask.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"
#include "kernel/session/CVmAgentdVisitor.h"
#include "kernel/session/CVmLoginServerVisitor.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/start/CVmInit.h"
#include "kernel/tracker/CVmLocationVisitor.h"
#include "kernel/tracker/VmHttpReporter.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/udpt/udpt_api.h"
#include "kernel/Peer/VmNatSessionSink.h"
#include "kernel/Peer/VpConnectionSink.h"
#include "kernel/SingleThd/VmConnectPost.h"

namespace {
constexpr uint32_t kStopProbeId = 3;
constexpr int32_t kStopThresholdMs = 200;
constexpr int64_t kReportPauseMs = 200;
constexpr uint16_t kActiveReportVersion = 2;
constexpr uint16_t kOtherModeReportVersion = 4;
} // namespace

CVpGlobalInfo::SeedStats complete_seed_stats(CVpGlobalInfo::SeedStats seed, int32_t now,
                                             int32_t upload_peer_count) {
  // Kernel milliseconds are kept in 32 bits; differences wrap with them.
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(seed.start_time);
  if (seed.seeding_seconds == 0) seed.zero += elapsed / 1000;
  if (upload_peer_count == 0 && seed.most_unchoked != 0) {
    seed.zero += (static_cast<uint32_t>(now) - static_cast<uint32_t>(seed.last_change)) / 1000;
  }
  seed.seeding_seconds = elapsed / 1000;
  return seed;
}

std::string upload_stat_record(const CVpGlobalInfo::SeedStats& seed, uint32_t max_upload_rate) {
  return VM::format(
      "dt=upload_stat&st=%1%&mst=%2%&mup=%3%&mus=%4%&none=%5%&one=%6%&two=%7%&thr=%8%",
      seed.seeding_seconds, static_cast<int32_t>(seed.seeding_tasks),
      static_cast<int32_t>(seed.most_unchoked), max_upload_rate, seed.zero, seed.one, seed.two,
      seed.three);
}

std::string udpt_ttl_record(uint32_t act_connect, uint32_t passive_connect,
                            uint32_t act_connect_succ, uint32_t passive_connect_succ,
                            int32_t nat_type, int64_t running_ms) {
  return VM::format("dt=udpt_ttl&acn=%1%&pcn=%2%&acsn=%3%&pcsn=%4%&nt=%5%&ot=%6%", act_connect,
                    passive_connect, act_connect_succ, passive_connect_succ, nat_type, running_ms);
}

void send_final_reports() {
  CVpGlobalInfo& info = global_info();

  // Completed on a copy: nothing reads the statistics after the stop.
  const CVpGlobalInfo::SeedStats seed = info.seed_stats();
  if (seed.started) {
    const CVpGlobalInfo::SeedStats done =
        complete_seed_stats(seed, static_cast<int32_t>(now_ms()), info.upload_peer_count());
    report_record(upload_stat_record(done, static_cast<uint32_t>(info.upload_max_rate())).c_str());
  }

  const int32_t nt = CVmNatInterface::instance()->get_nat_info().get_nat_type();
  report_set_version(kActiveReportVersion);
  report_tcp_stat(info.tcp_act_connect(), info.tcp_passive_connect(), info.tcp_act_connect_succ(),
                  info.tcp_passive_connect_succ(), nt);
  report_udpt_stat(info.udpt_act_connect(), info.udpt_passive_connect(),
                   info.udpt_act_connect_succ(), info.udpt_passive_connect_succ(), nt);
  report_record(udpt_ttl_record(info.udpt_act_connect(), info.udpt_passive_connect(),
                                info.udpt_act_connect_succ(), info.udpt_passive_connect_succ(), nt,
                                now_ms())
                    .c_str());
  nat_traversal_stat::instance().report(nt);
  nat_traversal_stat::instance().report_failure(nt);

  // The records above leave before the second TCP record is queued; the
  // pause ends as soon as they have gone.
  reporter_wait_sent(kReportPauseMs);
  report_set_version(kOtherModeReportVersion);
  report_tcp_stat(info.tcp_act_connect_sli(), info.tcp_passive_connect_sli(),
                  info.tcp_act_connect_succ_sli(), info.tcp_passive_connect_succ_sli(), nt);
}

int32_t CVmDestroy::run() {
  CVmScopedElapsed probe(kStopProbeId, kStopThresholdMs);
  CVmThreadPool& pool = CVmThreadPool::instance();

  // The preload record belongs to the message pump, which runs on the pool
  // thread until the end of this sequence.
  pool.run_between_passes([] { preload_task_delete(preload_task_info_instance(), std::string()); });
  CVmTrackerVisitorsProxy::instance()->stop_visitors();
  send_final_reports();
  FileSystem::CVmMp4ParserThread::stop();
  CVmSocketReactor::stop();
  CVmNatInterface::instance()->stop();
  CVmLocationVisitor::stop();
  // The proxy leaves the pool before it is deleted; remove_resource waits for
  // a pass in progress, so the pool thread cannot be inside its run().
  pool.remove_resource(CVmTrackerVisitorsProxy::instance());
  CVmTrackerVisitorsProxy::destroy();
  CVmAgentdVisitor::instance()->stop();
  CVmAgentdVisitor::destroy_instance();
  // Stall commands stop before the login-server session goes.
  set_login_command_sink({});
  CVmLoginServerVisitor::instance()->stop();
  CVmLoginServerVisitor::destroy_instance();
  reporter_release();
  http_reporter_release();
  // The resolver stops being an observer before it is deleted: the status
  // indicator, stopped only later, must not notify a deleted object.
  CVmNetworkStatusIndicator::instance()->remove_observer(&CVmAsyHost::instance());
  CVmAsyHost::destroy_instance();
  pool.stop();
  // The boot task's timer posts to the message pump: it leaves before the
  // pump goes (remove_resource waits for a pass in progress).
  pool.remove_resource(&CVmBootTaskTimer::instance());
  // The task-loading thread may still be at work: it ends here, its notice
  // dropped, so that it neither uses piece storage after its release nor
  // posts to the message pump after its deletion.
  set_work_item_sink(nullptr);
  // No new connects from the pools, and no connection outcome reaches a
  // task layer that is going away; connections in flight close on release.
  set_connect_poster(nullptr);
  set_connection_sink(nullptr);
  // No traversal starts after the stop; the manager itself lives on.
  set_connector_nat_sessions({});
  if (const int32_t id = CVmInit::load_thread_id(); id >= 0)
    CVmWorkThreadContainer::instance().remove(id);
  // Only now, with the loading thread gone, can task management not be
  // started again behind our back.
  stop_task_management();

  // The pool may still be finishing a pass: every resource leaves the pool
  // before it is deleted (remove_resource waits for the pass's run steps).
  if (CVmSocketIO* ui = CVmSocketIO::get_instance(); ui != nullptr) pool.remove_resource(ui);
  CVmSocketIO::close_all();
  CVmUdpHandlerFactory::instance()->remove_handler();
  CVmNetworkStatusIndicator::stop();
  FileSystem::CVmFileThread::instance()->stop();
  file_system_destroy_all();
  udpt_api::instance().destroy();
  pool.remove_resource(CVmWebServerIO::instance());
  CVmWebServerIO::destroy_instance();
  pool.remove_resource(CVmWebServers::instance());
  CVmWebServers::destroy_instance();
  CVmLDispatch::destroy_instance();
  // Last, once nothing that posts to it runs any more: the message pump with
  // the records still queued in it.
  pool.remove_resource(CVmMessagePump::instance());
  CVmMessagePump::destroy_instance();

  probe.finish();
  return 0;
}
