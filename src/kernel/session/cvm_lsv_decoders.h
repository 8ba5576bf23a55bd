#pragma once
// The login-server session's reply decoders. Each takes an unscrambled reply
// (its covered part) and never reads past its end: a reply too short for
// the fields it must carry is malformed (-1).
//
// Decoders hold references to their session's state and, for the login
// decoder, to the task that owns it; both outlive the decoder. Session
// thread only.

#include <cstdint>
#include <vector>

#include "kernel/session/ic2s_msg_decoder.h"
#include "kernel/session/lsv_session_state.h"

class ic2s_task;

namespace lsv {

// Login accepted (641) or redirect (655). A redirect stores the new server
// as key 0 and marks the login task redirected; an acceptance stores the
// extra value (key 8) and the heartbeat and flux settings.
class cvm_login_decoder : public ic2s_msg_decoder {
public:
  static constexpr int kAcceptedMinimum = 24;
  static constexpr int kRedirectMinimum = 22;
  cvm_login_decoder(ic2s_task& task, session_state& state)
      : ic2s_msg_decoder(kReplyLogin), m_task(task), m_state(state) {}
  int decode(const std::vector<uint8_t>& message) override;

private:
  ic2s_task& m_task;
  session_state& m_state;
};

// Heartbeat answer (643): a body of 14 bytes or more carries one server
// message (command, argument, message id, text of at most 1024 bytes),
// which enters the pending table unless its (command, id) is there already.
class cvm_heart_decoder : public ic2s_msg_decoder {
public:
  static constexpr int kMessageHead = 14;
  static constexpr int kMaxText = 1024;
  explicit cvm_heart_decoder(session_state& state) : ic2s_msg_decoder(kReplyHeartbeat), m_state(state) {}
  int decode(const std::vector<uint8_t>& message) override;

private:
  session_state& m_state;
};

// Answers whose bodies are not read (644 to 647): any reply is taken.
class cvm_any_reply_decoder : public ic2s_msg_decoder {
public:
  int decode(const std::vector<uint8_t>& /*message*/) override { return 0; }

protected:
  explicit cvm_any_reply_decoder(uint16_t command) : ic2s_msg_decoder(command) {}
};

class cvm_flux_decoder : public cvm_any_reply_decoder {
public:
  cvm_flux_decoder() : cvm_any_reply_decoder(kReplyFlux) {}
};

class cvm_buff_decoder : public cvm_any_reply_decoder {
public:
  cvm_buff_decoder() : cvm_any_reply_decoder(kReplyBuffering) {}
};

class cvm_pause_decoder : public cvm_any_reply_decoder {
public:
  cvm_pause_decoder() : cvm_any_reply_decoder(kReplyPause) {}
};

class cvm_relogin_decoder : public cvm_any_reply_decoder {
public:
  cvm_relogin_decoder() : cvm_any_reply_decoder(kReplyRelogin) {}
};

} // namespace lsv
