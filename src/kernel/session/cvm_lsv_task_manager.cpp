/*
 * Drives a login-server session as a set of keyed tasks, small state machines that step() runs in
 * turn. A finished login gives way to the heartbeat, flux and relogin tasks; a failed heartbeat or
 * a finished relogin clears them all and starts again at the login; a finished logout makes step()
 * return -1. The tasks share m_state, where key 0 holds the address that open() connects to. Play
 * reports wait in two queues that step() turns into tasks, one per kind at a time. The mutex has
 * to be recursive, because step() holds it while a restart calls start_tasks(), which locks again.
 */
#include "kernel/session/cvm_lsv_task_manager.h"

#include <arpa/inet.h>

#include <cstring>

#include "foundation/VmFormat.h"
#include "kernel/session/cvm_lsv_encoders.h"
#include "kernel/session/cvm_lsv_tasks.h"
#include "kernel/session/lsv_header.h"
#include "kernel/session/lsv_reply_route.h"
#include "kernel/session/lsv_server.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kLsvTaskManagerDumpCategory = 19;
constexpr int kStopFluxRuns = 4;

// A socket address's IPv4 address as a number whose lowest byte is the
// first octet.
uint32_t first_octet_low(uint32_t network_order) {
  // Going through the bytes in memory gives the same number on any host byte order: octets 1, 2,
  // 3, 4 become 0x04030201.
  uint8_t b[4];
  std::memcpy(b, &network_order, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

} // namespace

cvm_lsv_task_manager::cvm_lsv_task_manager() = default;

cvm_lsv_task_manager::~cvm_lsv_task_manager() {
  // Tasks refer to the session state; delete them while it is whole.
  clear();
}

void cvm_lsv_task_manager::log(const std::string& line) {
  // The check spares the write alone; a caller's VM::format has already run by then.
  if (dump_enabled(kLsvTaskManagerDumpCategory)) dump_write(kLsvTaskManagerDumpCategory, line);
}

int cvm_lsv_task_manager::open() {
  ic2s_net_io* io = net_io();
  if (io == nullptr) return -1;
  sockaddr_in server{};
  m_state.store.get(lsv::kKeyServerAddress, server);
  // Non-blocking, since step() runs the tasks in turn with m_mutex held: a wait would hold up the
  // other tasks and any play handler in queue_report().
  if (io->open(server, ic2s_net_io::kFlagNonBlocking) != 0) {
    log("I/O initialize failed|");
    return -1;
  }
  return 0;
}

int cvm_lsv_task_manager::scramble(uint8_t* bytes, int length) { return lsv_header_scramble(bytes, length); }
int cvm_lsv_task_manager::unscramble(uint8_t* bytes, int length) { return lsv_header_unscramble(bytes, length); }
uint32_t cvm_lsv_task_manager::get_length(const uint8_t* bytes) { return lsv_header_get_length(bytes); }

int cvm_lsv_task_manager::on_message(const uint8_t* bytes, int length) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int filed = lsv::file_reply(*this, bytes, length);
  // The login server ends a stream after each message it sends, taken or
  // not: the next request must open a connection of its own rather than
  // write into one the server is closing.
  if (net_io() != nullptr && net_io()->kind() == ic2s_net_io::kKindTcp) net_io()->close();
  return filed;
}

void cvm_lsv_task_manager::set_server_resolver(std::function<sockaddr_in(uint16_t)> resolve) {
  m_resolve = std::move(resolve);
}

sockaddr_in cvm_lsv_task_manager::resolve_server() const {
  // Asked again at each call, so a restart or a failed round can land on another address than the
  // last one.
  return m_resolve ? m_resolve(m_state.server_port) : lsv_server_address(m_state.server_port);
}

int cvm_lsv_task_manager::start_tasks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  add_task(lsv::kTaskKeyLogin, lsv::cvm_task_factory::create_task(*this, lsv::kTypeLogin));
  // Overwrites what a redirect left under key 0, so a restarted session begins at the resolved
  // server again. The login task added above opens nothing until a pass runs it, and the lock
  // keeps passes out until the address is in.
  m_state.store.set(lsv::kKeyServerAddress, resolve_server());
  return 0;
}

int cvm_lsv_task_manager::set_context(ivm_lsv_context* context) {
  // Null is accepted and leaves the store as it was; hence the null tests before the context is
  // used elsewhere.
  m_context = context;
  if (context == nullptr) return 0;
  sockaddr_in local{};
  context->get_local_address(local);
  m_state.store.set(lsv::kKeyLocalAddress, local);
  m_state.store.set_data(lsv::kKeyPeerId, context->get_peer_id(), lsv::kPeerIdSize);
  m_state.store.set_data(lsv::kKeyMacAddress, context->get_mac_address(), lsv::kMacSize);
  m_state.store.set_int(lsv::kKeyKernelVersion, static_cast<int32_t>(context->get_kernel_version()));
  m_state.store.set_int(lsv::kKeyGlobalParam2, static_cast<int32_t>(context->get_global_param_2()));
  // step() copies this byte again when the context reports a changed mode; the other values are
  // not re-read there.
  m_state.store.set_data(lsv::kKeyModeFlag, context->get_mode_flag(), 1);
  m_state.store.set_data(lsv::kKeyNatType, context->get_nat_type(), 1);
  m_state.store.set_data(lsv::kKeyClientCode, context->get_client_code(), 1);
  return 0;
}

int cvm_lsv_task_manager::login_type() const { return net_io() != nullptr ? net_io()->kind() : 0; }

uint32_t cvm_lsv_task_manager::server_address() const {
  return net_io() != nullptr ? net_io()->server_address().sin_addr.s_addr : 0;
}

void cvm_lsv_task_manager::restart_session() {
  // Destroys every task, so a caller inside step()'s loop must return at once: its iterator and
  // task reference are dead. The report queues and m_login_rounds carry over into the new login.
  clear();
  reset_session_settings();
  start_tasks();
}

int cvm_lsv_task_manager::step() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto it = tasks().begin(); it != tasks().end();) {
    ic2s_task& task = *it->second;
    const int type = task.get_type();
    int c = 0;
    const int r = task.run_state(c);
    if (r == ic2s_task_state::kFailed) {
      if (type == lsv::kTypeHeartbeat) {
        log("Heartbeat task failed|");
        if (m_context != nullptr) m_context->set_network_status(-1);
        restart_session();
        return 0;
      }
      if (type == lsv::kTypeFlux) {
        log("Reportflux task failed|");
        // Delete the old task first: its destructor empties the location
        // flux, which the new one then starts from.
        it->second.reset();
        it->second = lsv::cvm_task_factory::create_task(*this, lsv::kTypeFlux);
        // `task` refers to the deleted object, so the loop stops here; the entries after this one
        // wait for the next pass.
        return 0;
      }
      // A failed report is dropped just like a finished one. Left at the front, it would be
      // started again and hold back those behind it.
      if (type == lsv::kTypeBuffering || type == lsv::kTypePause) pop_report(type);
      it = remove_task(it);
      continue;
    }
    if (r == ic2s_task_state::kFinished) {
      if (type == lsv::kTypeLogin) {
        auto& login = static_cast<lsv::cvm_login_task&>(task);
        if (m_context != nullptr) {
          // Reported before start_session_tasks() counts this login: a first login that succeeds
          // at once reports round 0 and leaves m_login_rounds at 1. The final 0 is the reason,
          // meaning success.
          m_context->report_login(login.spent_ms(), login_type(), server_address(),
                                  static_cast<uint32_t>(m_login_rounds), 0);
        }
        const sockaddr_in server = net_io() != nullptr ? net_io()->server_address() : sockaddr_in{};
        log(VM::format("Login server success|spent time=%1%|ip=%2%|port=%3%|login type=%4%|", login.spent_ms(),
                       first_octet_low(server.sin_addr.s_addr), ntohs(server.sin_port), login_type()));
        // Ends the life of `login`, so the report and the log line had to come first.
        // start_session_tasks() then inserts into the container being walked, which `it` has to
        // survive, as it would in a std::map.
        it = remove_task(it);
        start_session_tasks();
        continue;
      }
      if (type == lsv::kTypeRelogin) {
        log("Re-login Server|");
        restart_session();
        return 0;
      }
      if (type == lsv::kTypeLogout) {
        log("Logout server|");
        return -1;
      }
      if (type == lsv::kTypeBuffering || type == lsv::kTypePause) pop_report(type);
      it = remove_task(it);
      continue;
    }
    if (r == ic2s_task_state::kGoOn && (type == lsv::kTypeLogin || type == lsv::kTypeRedirected)) {
      // A login that goes on can still have news, which c carries. The cast relies on both types
      // being cvm_login_task objects.
      auto& login = static_cast<lsv::cvm_login_task&>(task);
      if (c == lsv::kResultRedirected) {
        if (m_context != nullptr) {
          m_context->report_login(login.spent_ms(), login_type(), server_address(),
                                  static_cast<uint32_t>(m_login_rounds), 0);
        }
        log(VM::format("Login BS success|spent time=%1%|server ip=%2%|login type=%3%|", login.spent_ms(),
                       first_octet_low(server_address()), login_type()));
      } else if (c == lsv::kResultRoundFailed) {
        // The attempts were reported one by one in the branch below, so here the round is just
        // counted. The fresh look-up also replaces a redirect target that did not answer.
        ++m_login_rounds;
        log("Login totally failed|waitting for 5 mins|");
        m_state.store.set(lsv::kKeyServerAddress, resolve_server());
      } else if (c != 0 && c != ic2s_task::kStepStay) {
        // What is left is a failed attempt with c as its reason; -1 stands for the time spent, as
        // no login came about.
        if (m_context != nullptr) {
          m_context->report_login(-1, login_type(), server_address(), static_cast<uint32_t>(m_login_rounds), c);
        }
        log(VM::format("Login fail|server ip=%1%|login type=%2%|reason=%3%|", first_octet_low(server_address()),
                       login_type(), c));
      }
    }
    ++it;
  }
  // Reached when the loop runs to its end; a restart, a replaced flux task or a logout skips it
  // for that pass. Tasks added here first run in the next pass.
  start_report_tasks();
  deliver_server_messages();
  if (m_context != nullptr && m_context->mode_changed()) {
    m_state.store.set_data(lsv::kKeyModeFlag, m_context->get_mode_flag(), 1);
  }
  return 0;
}

int cvm_lsv_task_manager::start_session_tasks() {
  // An accepted login counts as a round too, so the number grows with successes as well as failed
  // rounds.
  ++m_login_rounds;
  int32_t extra = 0;
  if (m_context != nullptr && m_state.store.get_int(lsv::kKeyExtra, extra) == 0) {
    m_context->set_nat_extra(static_cast<uint32_t>(extra));
  }
  add_task(lsv::kTaskKeyHeartbeat, lsv::cvm_task_factory::create_task(*this, lsv::kTypeHeartbeat));
  add_task(lsv::kTaskKeyFlux, lsv::cvm_task_factory::create_task(*this, lsv::kTypeFlux));
  add_task(lsv::kTaskKeyRelogin, lsv::cvm_task_factory::create_task(*this, lsv::kTypeRelogin));
  if (m_context != nullptr) m_context->set_network_status(0);
  return 0;
}

int cvm_lsv_task_manager::reset_session_settings() {
  // The heartbeat and flux settings came with the last accepted login; zeroing them keeps the old
  // server's values out of the next session.
  m_state.heartbeat_miss_limit = 0;
  m_state.heartbeat_interval_ms = 0;
  m_state.backoff_ms = 0;
  m_state.flux_interval_ms = 0;
  if (m_context != nullptr) m_context->clear_location_flux(m_state.location_flux);
  return 0;
}

int cvm_lsv_task_manager::queue_report(int kind, const uint8_t* content_id, uint16_t first, uint16_t second) {
  // An unknown kind or a null id is dropped and still returns 0, so the caller cannot tell it from
  // a queued report. Otherwise kContentIdSize bytes are copied, and the caller may reuse its
  // buffer on return.
  if ((kind != kReportBuffering && kind != kReportPause) || content_id == nullptr) return 0;
  report_record r;
  std::memcpy(r.content_id.data(), content_id, r.content_id.size());
  r.first = first;
  r.second = second;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  (kind == kReportBuffering ? m_buffering : m_pause).push_back(r);
  return 0;
}

size_t cvm_lsv_task_manager::queued_reports(int kind) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return (kind == kReportBuffering ? m_buffering : m_pause).size();
}

int cvm_lsv_task_manager::start_report_tasks() {
  const struct {
    std::deque<report_record>& queue;
    int key;
    int type;
  } kinds[] = {{m_buffering, lsv::kTaskKeyBuffering, lsv::kTypeBuffering},
               {m_pause, lsv::kTaskKeyPause, lsv::kTypePause}};
  for (const auto& k : kinds) {
    // The front record stays queued while its task runs, and the task's key blocks a second one of
    // that kind. Of two waiting pauses, the second starts after pop_report() has dropped the
    // first. A restart deletes the task without popping, so that report then gets a new task.
    if (k.queue.empty() || tasks().count(k.key) != 0) continue;
    const report_record& r = k.queue.front();
    add_task(k.key, lsv::cvm_task_factory::create_report_task(*this, k.type, r.content_id.data(), r.first, r.second));
  }
  return 0;
}

int cvm_lsv_task_manager::pop_report(int type) {
  auto& queue = type == lsv::kTypeBuffering ? m_buffering : m_pause;
  if (!queue.empty()) queue.pop_front();
  return 0;
}

int cvm_lsv_task_manager::deliver_server_messages() {
  for (auto& [key, entry] : m_state.pending) {
    // -1 marks an entry as delivered; it stays in the map, but later passes step over it.
    if (entry.argument == -1) continue;
    if (m_context != nullptr) {
      // The key holds the command above the id: 0x0000000700000063 is command 7, id 99.
      m_context->on_server_command(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key & 0xFFFFFFFFu),
                                   static_cast<uint32_t>(entry.argument), entry.text.data(),
                                   static_cast<int>(entry.text.size()));
    }
    entry.argument = -1;
  }
  return 0;
}

int cvm_lsv_task_manager::stop_tasks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  {
    // Kept out of the task map and run right here, so the last traffic report need not wait for a
    // pass. The inner scope deletes it before the other tasks are cleared.
    std::unique_ptr<ic2s_task> flux = lsv::cvm_task_factory::create_task(*this, lsv::kTypeFlux);
    flux->restart();
    // Bounded because the lock is held: a task that kept returning kGoOn would otherwise hang the
    // stop.
    for (int run = 0; run < kStopFluxRuns; ++run) {
      int detail = 0;
      if (flux->run_state(detail) != ic2s_task_state::kGoOn) break;
    }
  }
  // The logout must stand alone: a heartbeat left beside it could fail and restart the session,
  // which would clear the logout as well.
  clear();
  add_task(lsv::kTaskKeyLogout, lsv::cvm_task_factory::create_task(*this, lsv::kTypeLogout));
  return 0;
}
