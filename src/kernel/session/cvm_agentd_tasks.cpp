/*
 * Builds padded requests, checks replies and moves each task between init, wait, send and receive
 * states. The tasks' prepare and on_reply return step results, and the on_result of the state
 * concerned turns them into the next state or ends the task with kFinished or kFailed. An accepted
 * login reply fills the manager's session_params. Heartbeat and keep-alive tasks read their
 * intervals from there during setup, so the login reply must be decoded before they are created.
 */
#include "kernel/session/cvm_agentd_tasks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/VmClock.h"
#include "kernel/session/agentd_header.h"
#include "kernel/session/cvm_agentd_task_manager.h"
#include "kernel/session/vm_unified_header.h"

namespace Agentd {

namespace {
using AgentdTasksH = vm_unified_header;
constexpr int kArea = 256;
constexpr int kPeerIdOffset = 16;
constexpr uint16_t kFirstProxyId = 100;
constexpr uint32_t kAgentdTasksFailure = 4294967295u;

std::atomic<uint16_t> g_proxy_id{kFirstProxyId};
} // namespace

// Lock-free: a failed exchange reloads current, so next is recomputed and two threads cannot take
// the same step. After 65535 comes 101, which keeps ids clear of the small task keys 0 to 3.
uint16_t next_proxy_id() {
  uint16_t current = g_proxy_id.load();
  uint16_t next;
  do {
    next = current == 0xFFFF ? static_cast<uint16_t>(kFirstProxyId + 1) : static_cast<uint16_t>(current + 1);
  } while (!g_proxy_id.compare_exchange_weak(current, next));
  return next;
}

// ---- encoders --------------------------------------------------------------

int cvm_agentd_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  uint8_t area[kArea] = {};
  // The peer id fills bytes 16 to 35, just before the body. Keep-alive covers exactly 16 bytes, so
  // the strict comparison leaves the id out.
  if (m_covered > kPeerIdOffset) m_manager.store().get_data(kKeyPeerId, area + kPeerIdOffset, 20);
  write_fields(area);
  // Covered bytes plus padding must fit the 256-byte area: a relay request of 155 leaves at most
  // 101 for padding.
  const int padding = agentd_random_padding(area + m_covered);
  // Filled last, because the header call takes the padding length and the finished area.
  agentd_header_fill(area, m_covered, padding, get_command(), sequence);
  out.assign(area, area + m_covered + padding);
  return 0;
}

void cvm_login_encoder::write_fields(uint8_t* area) const {
  sockaddr_in local{};
  manager().store().get(kKeyLocalAddress, local);
  // sockaddr_in already holds address and port in network byte order, so both are copied raw. The
  // fields end at byte 43, matching kLoginLength of 44.
  std::memcpy(area + 36, &local.sin_addr.s_addr, 4);
  std::memcpy(area + 40, &local.sin_port, 2);
  area[42] = 1;
  area[43] = 1;
}

void cvm_heart_encoder::write_fields(uint8_t* area) const { AgentdTasksH::write_u16(area + 36, 1); }

void cvm_proxy_encoder::write_fields(uint8_t* area) const {
  AgentdTasksH::write_u16(area + 36, 1);
  AgentdTasksH::write_u16(area + 38, m_proxy_id);
  std::copy(m_target.begin(), m_target.end(), area + 40);
  // The record's length precedes its bytes; starting at 62, the record has 93 of the 155 covered
  // bytes.
  AgentdTasksH::write_u16(area + 60, CVpProxyCall::kWireSize);
  std::copy(m_record.begin(), m_record.end(), area + 62);
}

// ---- decoders --------------------------------------------------------------

int cvm_login_decoder::decode(const std::vector<uint8_t>& m) {
  if (m.size() < static_cast<size_t>(kLoginReplyLength)) return -1;
  const uint16_t command = AgentdTasksH::read_u16(m.data() + AgentdTasksH::kCommandOffset);
  if (command == kReplyRedirect) {
    // A redirect is read up to byte 23, beyond the 19 bytes checked above.
    if (m.size() < static_cast<size_t>(kRedirectLength)) return -1;
    // Both kinds of reply return 0, so the changed type is what tells cvm_login_task::on_reply
    // that this was a redirect.
    if (m_task.get_type() == kTypeLogin) m_task.set_type(kTypeRedirected);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    std::memcpy(&server.sin_addr.s_addr, m.data() + 16, 4);
    std::memcpy(&server.sin_port, m.data() + 22, 2);
    m_manager.store().set(kKeyServer, server);
    return 0;
  }
  if (command != kReplyLogin) return -1;
  session_params& p = m_manager.params();
  if (m[16] < 5 || m[16] > 10) return -1;
  p.heart_retry_limit = m[16];
  if (m[17] < 1 || m[17] > 120) return -1;
  p.heart_interval_ms = m[17] * 1000;
  // 255 means no keep-alive: its interval and guard stay as they were, while the heartbeat values
  // above are already stored.
  if (m[18] == 255) return 0;
  if (m[18] < 1 || m[18] > 60) return -1;
  p.keepalive_interval_ms = m[18] * 1000;
  // The guard is the remainder of the two intervals, at least one second. Heartbeat 50 s and
  // keep-alive 20 s give 10000 ms; 60 s and 20 s give 0, raised to 1000.
  p.keepalive_guard_ms = std::max(p.heart_interval_ms % p.keepalive_interval_ms, 1000);
  return 0;
}

int cvm_heart_decoder::decode(const std::vector<uint8_t>& m) {
  if (m.size() < static_cast<size_t>(kHeartbeatReplyLength)) return -1;
  return AgentdTasksH::read_u16(m.data() + 18) == 1 ? -1 : 0;
}

int cvm_proxy_decoder::decode(const std::vector<uint8_t>& m) {
  if (m.size() < static_cast<size_t>(kRelayReplyLength)) return -1;
  switch (AgentdTasksH::read_u16(m.data() + 20)) {
  case 1:
    return 3;
  case 2:
    return 4;
  default:
    return 0;
  }
}

// ---- tasks -----------------------------------------------------------------

cvm_agentd_task::cvm_agentd_task(cvm_agentd_task_manager& manager, int key, int type)
    : ic2s_task(manager, key, type), m_agent(manager) {}

// Only init gets its state object here; on_result supplies the others as the task moves on.
int cvm_agentd_task::setup() {
  add_state_entry(ic2s_task_state::kInit, std::make_unique<cvm_init_state>(*this));
  add_state_entry(ic2s_task_state::kWait);
  add_state_entry(ic2s_task_state::kSend);
  add_state_entry(ic2s_task_state::kReceive);
  return set_current(ic2s_task_state::kInit);
}

int cvm_agentd_task::prepare() { return send_tries() > 1 || receive_tries() > 1 ? kResultTooManyTries : 0; }

int cvm_agentd_task::timed_out_after(int64_t limit_ms) const {
  return now_ms() - send_stamp() > limit_ms ? -1 : 0;
}

int cvm_agentd_task::timed_out() {
  return timed_out_after(kLogoutTimeoutMs);
}

// Starts one login attempt. Attempts 1 to 3 use UDP, 4 and 5 use TCP if still allowed, and the
// sixth call opens nothing: it resets the counters and reports a failed round, which
// cvm_init_state answers with a 300000 ms wait.
int cvm_login_task::prepare() {
  // Holds the start time until on_reply replaces it with the elapsed time.
  m_login_time = static_cast<int32_t>(now_ms());
  ++m_attempts;
  if (m_attempts > 5) {
    reset_timeout();
    set_send_tries(1);
    set_receive_tries(1);
    m_attempts = 0;
    return kResultRoundFailed;
  }
  // Stored before opening, since both timed_out and the wait after a failed open use this value.
  agent().params().login_timeout_ms = grow_timeout();
  agent().create_io(m_attempts >= 4 && m_tcp_allowed ? ic2s_net_io::kKindTcp : ic2s_net_io::kKindUdp);
  return agent().open() == 0 ? 0 : kResultOpenFailed;
}

int cvm_login_task::on_reply() {
  if (codec() == nullptr || codec()->decode(in()) == -1) return kResultMalformed;
  m_login_time = static_cast<int32_t>(now_ms()) - m_login_time;
  reset_timeout();
  if (get_type() == kTypeRedirected) {
    set_type(kTypeLogin);
    set_send_tries(1);
    set_receive_tries(1);
    m_attempts = 0;
    // Nothing sets this back to true, so after a redirect all five attempts of a round use UDP.
    m_tcp_allowed = false;
    return kResultRedirected;
  }
  return 0;
}

int cvm_login_task::timed_out() { return timed_out_after(agent().params().login_timeout_ms); }

int cvm_heart_task::setup() {
  cvm_agentd_task::setup();
  return install_state(ic2s_task_state::kWait, std::make_unique<cvm_wait_state>(*this, agent().params().heart_interval_ms));
}

// With a limit of 5, a try count of 6 ends the task. The failure is reported with the largest
// 32-bit value in place of a round-trip time.
int cvm_heart_task::prepare() {
  const int limit = agent().params().heart_retry_limit;
  if (send_tries() > limit || receive_tries() > limit) {
    agent().report_hs(kAgentdTasksFailure, 0, 0, 0, 2);
    reset_timeout();
    return kResultTooManyTries;
  }
  return 0;
}

int cvm_heart_task::on_reply() {
  // The decoder also gives -1 when the server does not know this client, so that case ends the
  // heartbeat task through cvm_recv_state, just as a short reply does.
  if (codec() == nullptr || codec()->decode(in()) == -1) return kResultMalformed;
  agent().report_hs(static_cast<uint32_t>(now_ms() - send_stamp()), 0, 0, 0, 2);
  return 0;
}

int cvm_heart_task::timed_out() { return timed_out_after(agent().params().heart_interval_ms); }

int cvm_keepalive_task::setup() {
  cvm_agentd_task::setup();
  return install_state(ic2s_task_state::kWait,
                       std::make_unique<cvm_wait_state>(*this, agent().params().keepalive_interval_ms));
}

// cvm_init_state compares this stamp with the guard before it lets another keep-alive go out.
int cvm_keepalive_task::after_send() {
  agent().params().last_keepalive_ms = now_ms();
  return 0;
}

int cvm_keepalive_task::timed_out() { return timed_out_after(agent().params().keepalive_interval_ms); }

// Reports the round-trip time and the decoded result. A reply too short to decode counts as 0, and
// the step still succeeds because a relay task is not repeated.
int cvm_proxy_task::on_reply() {
  const int c = codec() != nullptr ? codec()->decode(in()) : 0;
  agent().report_hs(static_cast<uint32_t>(now_ms() - send_stamp()), c == -1 ? 0 : c, 0, 0, 3,
                    m_remote.sin_addr.s_addr, m_remote_nat_type);
  if (agent().context() != nullptr) agent().context()->count_traversal_result(m_remote_nat_type);
  return 0;
}

// ---- decisions -------------------------------------------------------------

int cvm_init_state::on_result(int g) {
  auto& t = static_cast<cvm_agentd_task&>(task());
  const int type = t.get_type();
  session_params& p = t.agent().params();
  if (g != 0 && (type == kTypeLogin || type == kTypeRedirected)) {
    // A failed open waits one login timeout before the next attempt; any other login failure code
    // leaves the state unchanged.
    if (g == kResultOpenFailed) change_state(kWait, std::make_unique<cvm_wait_state>(t, p.login_timeout_ms));
    if (g == kResultRoundFailed) change_state(kWait, std::make_unique<cvm_wait_state>(t, kGiveUpWaitMs));
    return kGoOn;
  }
  if (g == kResultTooManyTries) return kFailed;
  if (type == kTypeKeepAlive && now_ms() - p.last_keepalive_ms < p.keepalive_guard_ms) {
    // Too soon after the last keep-alive: skip this one for a whole interval. Clearing the stamp
    // keeps the same send from holding back the next pass too.
    p.last_keepalive_ms = 0;
    change_state(kWait, std::make_unique<cvm_wait_state>(t, p.keepalive_interval_ms));
    return kGoOn;
  }
  change_state(kSend, std::make_unique<cvm_send_state>(t));
  return kGoOn;
}

// Whatever the wait's result, the task goes back to init, where try limits and the keep-alive
// guard apply again.
int cvm_wait_state::on_result(int /*g*/) {
  change_state(kInit, std::make_unique<cvm_init_state>(task()));
  return kGoOn;
}

int cvm_send_state::on_result(int g) {
  auto& t = static_cast<cvm_agentd_task&>(task());
  const int type = t.get_type();
  // Logout expects no reply, so it ends here even if sending failed.
  if (type == kTypeLogout) return kFinished;
  if (g != 0) {
    if (type != kTypeLogin) return kFailed;
    // A timeout has already used up its waiting time, so login retries at once; a send failure
    // waits first.
    if (g == ic2s_task::kStepTimedOut) change_state(kInit, std::make_unique<cvm_init_state>(t));
    if (g == ic2s_task::kStepSendFailed) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, t.agent().params().login_timeout_ms));
    }
    return kGoOn;
  }
  // Keep-alive has no decoder and skips the receive state, cycling through init, send and wait.
  if (type == kTypeKeepAlive) {
    change_state(kWait, std::make_unique<cvm_wait_state>(t, t.agent().params().keepalive_interval_ms));
  } else {
    change_state(kReceive, std::make_unique<cvm_recv_state>(t));
  }
  return kGoOn;
}

int cvm_recv_state::on_result(int g) {
  auto& t = static_cast<cvm_agentd_task&>(task());
  const int type = t.get_type();
  if (g == 0) {
    if (type == kTypeLogin || type == kTypeRelay) return kFinished;
    if (type == kTypeHeartbeat) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, t.agent().params().heart_interval_ms));
    }
    return kGoOn;
  }
  // A relay task gets a single exchange, so a timeout ends it as finished, not failed.
  if (type == kTypeRelay) return kFinished;
  if (type != kTypeLogin) {
    if (g == kResultMalformed) return kFailed;
    // A heartbeat timeout goes straight back to init, where prepare checks the tries against the
    // retry limit.
    change_state(kInit, std::make_unique<cvm_init_state>(t));
    return kGoOn;
  }
  // After a redirect, on_reply has already restored the login type and cleared the attempts, so
  // init begins a fresh round.
  if (g == ic2s_task::kStepTimedOut || g == kResultRedirected) change_state(kInit, std::make_unique<cvm_init_state>(t));
  if (g == kResultMalformed) {
    change_state(kWait, std::make_unique<cvm_wait_state>(t, t.agent().params().login_timeout_ms));
  }
  return kGoOn;
}

// ---- factory ---------------------------------------------------------------

std::unique_ptr<ic2s_task> create_task(cvm_agentd_task_manager& manager, int type) {
  std::unique_ptr<ic2s_task> task;
  std::unique_ptr<ic2s_msg_encoder> encoder;
  std::unique_ptr<ic2s_msg_decoder> decoder;
  switch (type) {
  case kTypeLogin:
    task = std::make_unique<cvm_login_task>(manager);
    encoder = std::make_unique<cvm_login_encoder>(manager);
    decoder = std::make_unique<cvm_login_decoder>(*task, manager);
    break;
  case kTypeHeartbeat:
    task = std::make_unique<cvm_heart_task>(manager);
    encoder = std::make_unique<cvm_heart_encoder>(manager);
    decoder = std::make_unique<cvm_heart_decoder>();
    break;
  case kTypeKeepAlive:
    task = std::make_unique<cvm_keepalive_task>(manager);
    encoder = std::make_unique<cvm_keepalive_encoder>(manager);
    break;
  case kTypeLogout:
    task = std::make_unique<cvm_logout_task>(manager);
    encoder = std::make_unique<cvm_logout_encoder>(manager);
    break;
  default:
    return nullptr;
  }
  task->set_codec(std::make_unique<ic2s_msg_codec>(std::move(encoder), std::move(decoder)));
  task->setup();
  return task;
}

} // namespace Agentd
