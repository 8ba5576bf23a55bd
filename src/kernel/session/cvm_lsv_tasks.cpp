/*
 * Runs login-server exchanges as small state machines: the factory gives a task its codec, and the
 * task then moves through init, wait, send and receive. The prepare, on_reply and timed_out hooks
 * answer with result codes, and the on_result methods turn such a code and the task's type into
 * the next state or an end. Heartbeat and flux return to a wait after a good reply, login retries
 * in rounds of attempts, and a good reply ends the other kinds. Back-off, intervals and traffic
 * totals pass between tasks and states through the manager's session state.
 */
#include "kernel/session/cvm_lsv_tasks.h"

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/session/cvm_lsv_decoders.h"
#include "kernel/session/cvm_lsv_encoders.h"
#include "kernel/session/cvm_lsv_task_manager.h"

namespace lsv {

namespace {

void log_state(const char* what, const ic2s_task& task, int result) {
  cvm_lsv_task_manager::log(VM::format(what, task.get_type(), result));
}

// Folds every open failure into kResultOpenFailed, which cvm_init_state can tell apart from the
// try limit.
int open_connection(cvm_general_task& task) {
  return task.lsv_manager().open() == 0 ? 0 : kResultOpenFailed;
}

// The back-off that login's prepare stored last, so the pause after a failure is as long as that
// attempt's time-out.
int wait_time(const cvm_general_task& task) {
  return task.lsv_manager().state().backoff_ms;
}

} // namespace

// ---- tasks -------------------------------------------------------------

cvm_general_task::cvm_general_task(cvm_lsv_task_manager& manager, int key, int type)
    : ic2s_task(manager, key, type), m_lsv(manager) {}

int cvm_general_task::setup() {
  add_state_entry(ic2s_task_state::kInit, std::make_unique<cvm_init_state>(*this));
  add_state_entry(ic2s_task_state::kWait);
  add_state_entry(ic2s_task_state::kSend);
  add_state_entry(ic2s_task_state::kReceive);
  return set_current(ic2s_task_state::kInit);
}

int cvm_general_task::prepare() {
  // Checked before opening, so a task that has used up its tries opens no connection.
  if (send_tries() > 1 || receive_tries() > 1) return kResultTooManyTries;
  return open_connection(*this);
}

int cvm_general_task::on_reply() {
  if (codec() == nullptr || codec()->decode(in()) == -1) return kResultMalformed;
  if (get_type() == kTypeHeartbeat) cvm_lsv_task_manager::log("Receive heartbeat repsonse|");
  return 0;
}

// The limit itself is still in time: with 3000 ms, an age of 3000 answers 0 and 3001 answers -1.
int cvm_general_task::timed_out_after(int64_t limit_ms) const {
  return now_ms() - send_stamp() > limit_ms ? -1 : 0;
}

int cvm_general_task::timed_out() { return timed_out_after(kReportTimeoutMs); }

cvm_login_task::cvm_login_task(cvm_lsv_task_manager& manager)
    : cvm_general_task(manager, kTaskKeyLogin, kTypeLogin) {}

// With the fallback on, attempt 3 still uses UDP and attempt 4 is the first over TCP; with it off,
// all attempts use UDP.
int cvm_login_task::login_type() const {
  return m_attempts >= kFirstTcpAttempt && m_tcp_fallback ? ic2s_net_io::kKindTcp : ic2s_net_io::kKindUdp;
}

int cvm_login_task::prepare() {
  m_start_ms = static_cast<int32_t>(now_ms());
  ++m_attempts;
  // Attempts 1 to 5 go on to open a connection. The sixth call resets the time-out, tries and
  // counter and answers kResultRoundFailed, which cvm_init_state turns into a 300000 ms (five
  // minute) wait before a new round starts at attempt 1.
  if (m_attempts > kLoginAttempts) {
    reset_timeout();
    set_send_tries(1);
    set_receive_tries(1);
    m_attempts = 0;
    return kResultRoundFailed;
  }
  // The back-off is stored before the attempt starts because timed_out and the waits after a
  // failure read it from the state.
  lsv_manager().state().backoff_ms = grow_timeout();
  lsv_manager().create_io(login_type());
  return open_connection(*this);
}

int cvm_login_task::on_reply() {
  if (codec() == nullptr || codec()->decode(in()) == -1) return kResultMalformed;
  // From here the field holds a duration, no longer a start time; prepare sets it to a start time
  // again.
  m_start_ms = static_cast<int32_t>(now_ms()) - m_start_ms;
  reset_timeout();
  // Tested only after decode, since the decoder was given this task and the type may have changed.
  // Setting it back to login matters: cvm_recv_state restarts a redirected task only in its login
  // branch and would otherwise answer kFailed.
  if (get_type() == kTypeRedirected) {
    set_type(kTypeLogin);
    set_send_tries(1);
    set_receive_tries(1);
    m_attempts = 0;
    return kResultRedirected;
  }
  return 0;
}

int cvm_login_task::timed_out() { return timed_out_after(lsv_manager().state().backoff_ms); }

cvm_heart_task::cvm_heart_task(cvm_lsv_task_manager& manager)
    : cvm_general_task(manager, kTaskKeyHeartbeat, kTypeHeartbeat) {}

int cvm_heart_task::setup() {
  // The base setup comes first because it adds the state places and makes init current; the wait
  // installed next delays the first heartbeat by one interval.
  cvm_general_task::setup();
  return install_state(ic2s_task_state::kWait, std::make_unique<cvm_wait_state>(
                                                   *this, static_cast<int>(lsv_manager().state().heartbeat_interval_ms)));
}

int cvm_heart_task::prepare() {
  const int limit = lsv_manager().state().heartbeat_miss_limit;
  // A limit of 3 lets a count of 3 through and stops at 4; the result then makes cvm_init_state
  // end the task as failed.
  if (send_tries() <= limit && receive_tries() <= limit) return open_connection(*this);
  reset_timeout();
  return kResultTooManyTries;
}

int cvm_heart_task::timed_out() { return timed_out_after(lsv_manager().state().heartbeat_interval_ms); }

cvm_flux_task::cvm_flux_task(cvm_lsv_task_manager& manager) : cvm_general_task(manager, kTaskKeyFlux, kTypeFlux) {}

cvm_flux_task::~cvm_flux_task() {
  // The location flux that prepare took from the context is handed back for clearing, so a context
  // that is set must still be alive when this task is destroyed.
  if (ivm_lsv_context* c = lsv_manager().context(); c != nullptr) {
    c->clear_location_flux(lsv_manager().state().location_flux);
  }
}

int cvm_flux_task::setup() {
  cvm_general_task::setup();
  return install_state(ic2s_task_state::kWait, std::make_unique<cvm_wait_state>(
                                                   *this, static_cast<int>(lsv_manager().state().flux_interval_ms)));
}

int cvm_flux_task::prepare() {
  // Opening comes first so that a failure leaves the traffic counters in the context for a later
  // prepare.
  if (open_connection(*this) != 0) return kResultOpenFailed;
  session_state& s = lsv_manager().state();
  if (ivm_lsv_context* c = lsv_manager().context(); c != nullptr) {
    // Totals add up until a reply arrives: 100 KiB unanswered plus 40 KiB new makes 140 KiB for
    // the next report.
    s.upload_kib += c->take_upload_kib();
    s.download_kib += c->take_download_kib();
    c->take_location_flux(s.location_flux);
  }
  return 0;
}

int cvm_flux_task::on_reply() {
  lsv_manager().state().upload_kib = 0;
  lsv_manager().state().download_kib = 0;
  return 0;
}

int cvm_flux_task::timed_out() { return timed_out_after(lsv_manager().state().flux_interval_ms); }

cvm_relogin_task::cvm_relogin_task(cvm_lsv_task_manager& manager)
    : cvm_general_task(manager, kTaskKeyRelogin, kTypeRelogin) {}

int cvm_relogin_task::setup() {
  cvm_general_task::setup();
  // Installs the receive state directly, as this task has no encoder and only waits for a message.
  return install_state(ic2s_task_state::kReceive, std::make_unique<cvm_recv_state>(*this));
}

cvm_logout_task::cvm_logout_task(cvm_lsv_task_manager& manager)
    : cvm_general_task(manager, kTaskKeyLogout, kTypeLogout) {}

// ---- decisions -----------------------------------------------------------

int cvm_init_state::on_result(int r) {
  auto& t = static_cast<cvm_general_task&>(task());
  const int type = t.get_type();
  if (r == 0) {
    change_state(kSend, std::make_unique<cvm_send_state>(t));
    return kGoOn;
  }
  // A logout that cannot be prepared counts as finished, so it is never retried.
  if (type == kTypeLogout) return kFinished;
  if (type == kTypeLogin || type == kTypeRedirected) {
    if (r == kResultOpenFailed) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, wait_time(t)));
    } else if (r == kResultRoundFailed) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, kGiveUpWaitMs));
    } else {
      change_state(kSend, std::make_unique<cvm_send_state>(t));
    }
    return kGoOn;
  }
  if (r == kResultTooManyTries) {
    log_state("Task init state failed|type=%1%|reason=%2%|", t, r);
    return kFailed;
  }
  // Nothing new was encoded; the send step then fails or times out.
  change_state(kSend, std::make_unique<cvm_send_state>(t));
  return kGoOn;
}

int cvm_wait_state::on_result(int /*result*/) {
  change_state(kInit, std::make_unique<cvm_init_state>(task()));
  return kGoOn;
}

int cvm_send_state::on_result(int r) {
  auto& t = static_cast<cvm_general_task&>(task());
  const int type = t.get_type();
  // Tested before the result: a logout has no decoder and waits for no reply, so it ends here
  // whether or not the send worked.
  if (type == kTypeLogout) return kFinished;
  if (r == 0) {
    change_state(kReceive, std::make_unique<cvm_recv_state>(t));
    return kGoOn;
  }
  log_state("Task send state failed|type=%1%|reason=%2%|", t, r);
  if (type == kTypeLogin) {
    // A failed send waits out the back-off first; other failures go straight to the next attempt.
    if (r == ic2s_task::kStepSendFailed) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, wait_time(t)));
    } else {
      change_state(kInit, std::make_unique<cvm_init_state>(t));
    }
    return kGoOn;
  }
  return kFailed;
}

int cvm_recv_state::on_result(int r) {
  auto& t = static_cast<cvm_general_task&>(task());
  const int type = t.get_type();
  const session_state& s = t.lsv_manager().state();
  if (r == 0) {
    // Periodic tasks never finish on success; the interval is read anew after each reply.
    if (type == kTypeHeartbeat) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, static_cast<int>(s.heartbeat_interval_ms)));
      return kGoOn;
    }
    if (type == kTypeFlux) {
      change_state(kWait, std::make_unique<cvm_wait_state>(t, static_cast<int>(s.flux_interval_ms)));
      return kGoOn;
    }
    return kFinished;
  }
  if (type == kTypeLogin) {
    if (r == kResultRedirected) {
      change_state(kInit, std::make_unique<cvm_init_state>(t));
    } else if (r == kResultMalformed) {
      log_state("Task recv state failed|type=%1%|reason=%2%|", t, r);
      change_state(kWait, std::make_unique<cvm_wait_state>(t, wait_time(t)));
    } else {
      log_state("Task recv state failed|type=%1%|reason=%2%|", t, r);
      change_state(kInit, std::make_unique<cvm_init_state>(t));
    }
    return kGoOn;
  }
  // Going back to init runs prepare again, where the try counts decide whether the task may
  // repeat.
  if (r == ic2s_task::kStepTimedOut) {
    change_state(kInit, std::make_unique<cvm_init_state>(t));
    return kGoOn;
  }
  log_state("Task recv state failed|type=%1%|reason=%2%|", t, r);
  return kFailed;
}

// ---- factory -------------------------------------------------------------

std::unique_ptr<ic2s_task> cvm_task_factory::create_task(cvm_lsv_task_manager& manager, int type) {
  session_state& s = manager.state();
  std::unique_ptr<ic2s_task> task;
  std::unique_ptr<ic2s_msg_encoder> encoder;
  std::unique_ptr<ic2s_msg_decoder> decoder;
  switch (type) {
  case kTypeLogin:
    task = std::make_unique<cvm_login_task>(manager);
    // The task must exist before its decoder, which is given a reference to it.
    encoder = std::make_unique<cvm_login_encoder>(s);
    decoder = std::make_unique<cvm_login_decoder>(*task, s);
    break;
  case kTypeHeartbeat:
    task = std::make_unique<cvm_heart_task>(manager);
    encoder = std::make_unique<cvm_heart_encoder>(s);
    decoder = std::make_unique<cvm_heart_decoder>(s);
    break;
  case kTypeLogout:
    task = std::make_unique<cvm_logout_task>(manager);
    encoder = std::make_unique<cvm_logout_encoder>(s);
    break;
  case kTypeRelogin:
    task = std::make_unique<cvm_relogin_task>(manager);
    decoder = std::make_unique<cvm_relogin_decoder>();
    break;
  case kTypeFlux:
    task = std::make_unique<cvm_flux_task>(manager);
    encoder = std::make_unique<cvm_flux_encoder>(s);
    decoder = std::make_unique<cvm_flux_decoder>();
    break;
  case kTypeBuffering:
    task = std::make_unique<cvm_buff_task>(manager, kTaskKeyBuffering, kTypeBuffering);
    encoder = std::make_unique<cvm_buff_encoder>(s);
    decoder = std::make_unique<cvm_buff_decoder>();
    break;
  case kTypePause:
    task = std::make_unique<cvm_buff_task>(manager, kTaskKeyPause, kTypePause);
    encoder = std::make_unique<cvm_pause_encoder>(s);
    decoder = std::make_unique<cvm_pause_decoder>();
    break;
  default:
    return nullptr;
  }
  // The codec is attached before setup; kinds without an encoder or decoder pass null for that
  // half.
  task->set_codec(std::make_unique<ic2s_msg_codec>(std::move(encoder), std::move(decoder)));
  task->setup();
  return task;
}

std::unique_ptr<ic2s_task> cvm_task_factory::create_report_task(cvm_lsv_task_manager& manager, int type,
                                                                const uint8_t* content_id, uint16_t first,
                                                                uint16_t second) {
  // Other types are refused here, which also ensures that create_task returns a task and the codec
  // access below never meets null.
  if (type != kTypeBuffering && type != kTypePause) return nullptr;
  std::unique_ptr<ic2s_task> task = create_task(manager, type);
  if (auto* e = dynamic_cast<cvm_report_encoder*>(task->codec()->encoder()); e != nullptr) {
    e->set_report(content_id, first, second);
  }
  return task;
}

} // namespace lsv
