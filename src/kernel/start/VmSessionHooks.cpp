/*
 * Fills one hook table each for the NAT detector, the login-server context and the agent-server
 * context, hands each over, then sets the sink for play-stall commands. The hooks capture nothing
 * and fetch the singletons they need when they are called, so they hold no pointers of their own.
 */
#include "kernel/start/VmSessionHooks.h"

#include <memory>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/nat/VmProxyRelay.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/natdetector/IVmNatContext.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/session/CVmAgentdContext.h"
#include "kernel/session/CVmLoginServerContext.h"
#include "kernel/session/CVmLoginServerVisitor.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/tracker/VmReporter.h"

namespace {
constexpr int32_t kServerCommandQueue = 1;
constexpr int32_t kServerCommandMessage = 769;

// Returns a copy of the address as it stands at the moment of the call; the login and agent tables
// share this function.
sockaddr_in nat_local_address() { return CVmNatInterface::instance()->get_nat_info().get_local_address(); }
} // namespace

void install_session_hooks() {
  nat_detector_hooks detector;
  detector.start_login_server = [] { CVmLoginServerVisitor::instance()->start(); };
  detector.login_peer_tracker = [] { CVmTrackerVisitorsProxy::instance()->peer_tracker_login(); };
  detector.relogin_peer_tracker = [] { CVmTrackerVisitorsProxy::instance()->peer_tracker_relogin(); };
  // The table is moved away here, so every detector hook has to be set above this line. The same
  // holds for the two tables below.
  nat_detector_install_hooks(std::move(detector));

  lsv_context_hooks login;
  login.nat_local_address = nat_local_address;
  login.nat_type = [] { return CVmNatInterface::instance()->get_nat_info().get_nat_type(); };
  login.set_nat_extra = [](uint32_t value) { CVmNatInterface::instance()->set_extra(value); };
  login.set_network_status = [](int32_t status) { set_network_status(status); };
  // Wraps one command in a message record: command 5 with argument 7 gives commands[5] = 7 and a
  // count of 1. The count has to match the number of entries set.
  login.post_server_command = [](uint32_t command, uint32_t argument) {
    auto record = std::make_unique<message::loginserver_cmd>();
    record->count = 1;
    record->commands[command] = argument;
    // Ownership of the record passes to post_record, so it must not be touched afterwards.
    post_record(kServerCommandQueue, kServerCommandMessage, std::move(record));
  };
  login.report = [](const char* record) { report_record(record); };
  lsv_install_context_hooks(std::move(login));

  agentd_context_hooks agent;
  agent.nat_local_address = nat_local_address;
  agent.on_proxy_call = [](const CVpProxyCall& record) { proxy_call_on_connect_user(record); };
  agent.count_traversal_result = [](int64_t type) { nat_traversal_stat::instance().count_result(type); };
  agent.report = [](const char* record) { report_record(record); };
  agentd_install_context_hooks(std::move(agent));

  // A play stall's command (the stall report) goes to the login-server session.
  set_login_command_sink([](int32_t kind, const VM::peer& hash, uint32_t seconds, uint32_t rate) {
    // Passes a bare pointer into the caller's hash, valid no longer than that object lives.
    send_login_server_command(kind, hash.data(), seconds, rate);
  });
}
