/*
 * Drives the agent-server session as a set of keyed tasks. step() runs each task once and acts on
 * its outcome: a finished login starts heartbeat and keep-alive, a failed heartbeat starts the
 * login again, and a finished logout ends the thread. Replies go the other way: on_message checks
 * command and length, then files the message under the key of the task that waits for it. The
 * server to use next is kept in the store, where open() picks it up. The passes, message handling
 * and send_proxy share m_mutex, which is recursive because step() calls start_tasks() with it
 * held.
 */
#include "kernel/session/cvm_agentd_task_manager.h"

#include <arpa/inet.h>

#include <cstring>

#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "kernel/session/agentd_header.h"
#include "kernel/session/vm_unified_header.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kAgentdTaskManagerDumpCategory = 18;
constexpr int kFrameworkDump = 10;
constexpr uint32_t kFailure = 4294967295u;
constexpr int kRecordBuffer = 512;

// The bytes of a value as held in memory, read as a little-endian number.
uint32_t as_le32(uint32_t held) {
  uint8_t b[4];
  std::memcpy(b, &held, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
// Port 8000 is held as 1F 40 and so reads as 0x401F, or 16415.
uint16_t as_le16(uint16_t held) {
  uint8_t b[2];
  std::memcpy(b, &held, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

} // namespace

std::string agentd_bootstrap_host() { return VM::setting_string("agent_bootstrap_host"); }

uint16_t agentd_server_port() {
  const long long port = VM::setting_int("agent_server_port", 8000);
  // A setting outside 1 to 65535 falls back to 8000 instead of being cut down to 16 bits.
  return port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : 8000;
}

cvm_agentd_task_manager::cvm_agentd_task_manager() = default;

// The tasks are built with a reference to this object, so they must go while its store and
// parameters still exist; the base destructor runs after those members are destroyed.
cvm_agentd_task_manager::~cvm_agentd_task_manager() { clear(); }

void cvm_agentd_task_manager::log(const std::string& line) {
  if (dump_enabled(kAgentdTaskManagerDumpCategory))
    dump_write(kAgentdTaskManagerDumpCategory, line);
}

int cvm_agentd_task_manager::open() {
  ic2s_net_io* io = net_io();
  if (io == nullptr) return -1;
  sockaddr_in server{};
  m_store.get(Agentd::kKeyServer, server);
  if (io->open(server, ic2s_net_io::kFlagNonBlocking) != 0) {
    if (dump_enabled(kFrameworkDump)) dump_write(kFrameworkDump, "I/O initialize failed |");
    return -1;
  }
  return 0;
}

int cvm_agentd_task_manager::scramble(uint8_t* b, int n) { return agentd_header_scramble(b, n); }
int cvm_agentd_task_manager::unscramble(uint8_t* b, int n) { return agentd_header_unscramble(b, n); }
uint32_t cvm_agentd_task_manager::get_length(const uint8_t* b) { return agentd_header_get_length(b); }

// Each command is accepted only with its exact length, so the fixed offsets read here and by the
// waiting task lie inside the message. Returns -1 for anything else.
int cvm_agentd_task_manager::on_message(const uint8_t* b, int length) {
  if (length < vm_unified_header::size()) return -1;
  const uint16_t command = vm_unified_header::read_u16(b + vm_unified_header::kCommandOffset);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  switch (command) {
  case Agentd::kReplyLogin:
    return length == Agentd::kLoginReplyLength ? put_reply(Agentd::kTypeLogin, b, length) : -1;
  case Agentd::kReplyRedirect:
    // A redirect is filed under the login key as well, since the login task waits for either
    // answer.
    return length == Agentd::kRedirectLength ? put_reply(Agentd::kTypeLogin, b, length) : -1;
  case Agentd::kReplyHeartbeat:
    return length == Agentd::kHeartbeatReplyLength ? put_reply(Agentd::kTypeHeartbeat, b, length) : -1;
  case Agentd::kReplyRelay:
    // The key is the id at byte 18, the same number under which send_proxy added the relay task.
    return length == Agentd::kRelayReplyLength ? put_reply(vm_unified_header::read_u16(b + 18), b, length) : -1;
  case Agentd::kCmdRelayed: {
    // The record starts at byte 18 and its length stands at byte 17: 18 + 93 makes 111 bytes in
    // all.
    if (length != Agentd::kRelayedLength || b[17] != CVpProxyCall::kWireSize) return -1;
    const CVpProxyCall record = CVpProxyCall::decode(b + 18);
    // Runs with m_mutex held. A call back into send_proxy on this thread is possible because the
    // lock is recursive; waiting here for another thread that needs the lock would deadlock.
    if (m_context != nullptr) m_context->on_proxy_call(record);
    log("Receive proxy message|");
    return 0;
  }
  default:
    return -1;
  }
}

void cvm_agentd_task_manager::set_server_resolver(std::function<sockaddr_in(uint16_t)> resolve) {
  m_resolve = std::move(resolve);
}

sockaddr_in cvm_agentd_task_manager::bootstrap_address() const {
  return m_resolve ? m_resolve(m_params.port) : c2s_make_address(agentd_bootstrap_host(), m_params.port);
}

int cvm_agentd_task_manager::start_tasks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  add_task(Agentd::kTypeLogin, Agentd::create_task(*this, Agentd::kTypeLogin));
  m_store.set(Agentd::kKeyServer, bootstrap_address());
  return 0;
}

// The context must outlive its use here, and its peer id must have 20 readable bytes. Null only
// detaches it: the address and id stored earlier stay.
int cvm_agentd_task_manager::set_context(ivm_agentd_context* context) {
  m_context = context;
  if (context == nullptr) return 0;
  sockaddr_in local{};
  context->get_local_address(local);
  m_store.set(Agentd::kKeyLocalAddress, local);
  m_store.set_data(Agentd::kKeyPeerId, context->get_peer_id(), 20);
  return 0;
}

int cvm_agentd_task_manager::endpoint_kind() const { return net_io() != nullptr ? net_io()->kind() : 0; }

sockaddr_in cvm_agentd_task_manager::endpoint_server() const {
  return net_io() != nullptr ? net_io()->server_address() : sockaddr_in{};
}

void cvm_agentd_task_manager::report_hs(uint32_t tu, int lm, uint32_t address, uint16_t port, int mt,
                                        uint32_t remote_ip, int64_t remote_nat_type) {
  // If either part is zero both are replaced, so an address is never paired with the port of
  // another server.
  if (address == 0 || port == 0) {
    sockaddr_in server{};
    m_store.get(Agentd::kKeyServer, server);
    address = server.sin_addr.s_addr;
    port = server.sin_port;
  }
  char record[kRecordBuffer];
  // snprintf cuts a record that would not fit and still ends it with a zero.
  std::snprintf(record, sizeof record, "dt=hs&tu=%u&lm=%d&hi=%u&pt=%u&mt=%d&rhi=%lu&nt=%d", tu, lm, as_le32(address),
                static_cast<unsigned>(as_le16(port)), mt, static_cast<unsigned long>(as_le32(remote_ip)),
                static_cast<int>(remote_nat_type));
  if (m_context != nullptr) m_context->report(record);
}

void cvm_agentd_task_manager::on_login() {
  add_task(Agentd::kTypeHeartbeat, Agentd::create_task(*this, Agentd::kTypeHeartbeat));
  // A zero interval means no keep-alive was agreed, and over TCP none is started whatever the
  // interval.
  if (m_params.keepalive_interval_ms != 0 && endpoint_kind() != ic2s_net_io::kKindTcp) {
    add_task(Agentd::kTypeKeepAlive, Agentd::create_task(*this, Agentd::kTypeKeepAlive));
  }
  m_login_state = kStateLoggedIn;
}

int cvm_agentd_task_manager::step() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto it = tasks().begin(); it != tasks().end();) {
    // The iterator moves on before the task runs, so removing the current entry leaves `it` valid.
    auto current = it++;
    ic2s_task& task = *current->second;
    const int type = task.get_type();
    int detail = 0;
    const int v = task.run_state(detail);
    const sockaddr_in server = endpoint_server();
    if (v == ic2s_task_state::kFinished) {
      if (type == Agentd::kTypeLogin) {
        auto& login = static_cast<Agentd::cvm_login_task&>(task);
        // Reported before remove_task, which ends the life of the task that `login` refers to.
        report_hs(static_cast<uint32_t>(login.login_time()), endpoint_kind(), server.sin_addr.s_addr,
                  server.sin_port, 1);
        remove_task(current);
        // Entered only after the login task is gone; it sets the state that lets send_proxy relay.
        on_login();
        continue;
      }
      if (type == Agentd::kTypeLogout) {
        log("Logout server|");
        return -1;
      }
      remove_task(current);
      continue;
    }
    if (v == ic2s_task_state::kFailed) {
      if (type == Agentd::kTypeHeartbeat) {
        if (tasks().count(Agentd::kTypeLogout) != 0) {
          // A logout is waiting: the failed heartbeat must not hold it up.
          remove_task(current);
          continue;
        }
        // The whole session starts over. clear() empties the map being walked, so the loop must be
        // left at once with the return below.
        clear();
        m_login_state = kStateFailed;
        m_params.reset();
        start_tasks();
        return 0;
      }
      if (type == Agentd::kTypeKeepAlive) {
        log("Keepalive task failed |");
        current->second.reset();
        // The new task takes over the existing map entry. The tasks after it wait for the next
        // pass.
        current->second = Agentd::create_task(*this, Agentd::kTypeKeepAlive);
        return 0;
      }
      remove_task(current);
      continue;
    }
    // A login attempt that fails does not fail the task: it goes on, and `detail` tells what
    // happened in this pass.
    if (v == ic2s_task_state::kGoOn && (type == Agentd::kTypeLogin || type == Agentd::kTypeRedirected)) {
      auto& login = static_cast<Agentd::cvm_login_task&>(task);
      if (detail == Agentd::kResultRedirected) {
        report_hs(static_cast<uint32_t>(login.login_time()), endpoint_kind(), server.sin_addr.s_addr,
                  server.sin_port, 1);
        log(VM::format("Login BS success|spent time=%1%|server ip=%2%|login type=%3%|", login.login_time(),
                       as_le32(server.sin_addr.s_addr), endpoint_kind()));
        m_login_state = kStateRedirected;
      } else if (detail == Agentd::kResultRoundFailed) {
        log("Login totally failed|waitting for 5 mins|");
        // After a whole failed round the next attempt goes back to the bootstrap server, even if a
        // redirect had changed the stored one.
        m_store.set(Agentd::kKeyServer, bootstrap_address());
      } else if (detail != 0 && detail != ic2s_task::kStepStay) {
        // Zero address and port make report_hs print the stored server; kFailure stands in place
        // of the time spent.
        report_hs(kFailure, endpoint_kind(), 0, 0, 1);
        sockaddr_in key0{};
        m_store.get(Agentd::kKeyServer, key0);
        log(VM::format("Login fail|server ip=%1%|login type=%2%|reason=%3%|", as_le32(key0.sin_addr.s_addr),
                       endpoint_kind(), detail));
        m_login_state = kStateFailed;
      }
    }
  }
  return 0;
}

int cvm_agentd_task_manager::stop_tasks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  add_task(Agentd::kTypeLogout, Agentd::create_task(*this, Agentd::kTypeLogout));
  return 0;
}

int cvm_agentd_task_manager::send_proxy(const CVpProxyCall& record, const sockaddr_in& remote,
                                        int64_t remote_nat_type) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Dropping the record also returns 0, so the caller cannot tell it from a relayed one.
  if (m_login_state != kStateLoggedIn) return 0;
  // Ids wrap, so an old task may still hold the next number; taken ones are skipped to keep
  // replies apart.
  uint16_t id = Agentd::next_proxy_id();
  while (tasks().count(id) != 0) id = Agentd::next_proxy_id();
  auto task = std::make_unique<Agentd::cvm_proxy_task>(*this, id, remote, remote_nat_type);
  task->set_codec(std::make_unique<ic2s_msg_codec>(std::make_unique<Agentd::cvm_proxy_encoder>(*this, id, record),
                                                   std::make_unique<Agentd::cvm_proxy_decoder>()));
  task->setup();
  add_task(id, std::move(task));
  return 0;
}
