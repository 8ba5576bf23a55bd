#pragma once
// One exchange of a session (a login, a heartbeat, a report ...) as a small
// machine of init, wait, send and receive states, run one step per pass of
// its client's thread.
//
// Owned by its task manager (which outlives it); owns its states and codec.
// Used on the client's thread only. A client derives from it, installs its
// states in setup() and supplies the time-out test and the hooks.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/session/ic2s_msg_codec.h"
#include "kernel/session/ic2s_task_state.h"

class ic2s_task_manager;

class ic2s_task {
public:
  // Step results shared by every client; clients add codes of their own.
  static constexpr int kStepOk = 0;
  static constexpr int kStepSendFailed = 3;
  static constexpr int kStepTimedOut = 4;
  static constexpr int kStepStay = 6;

  static constexpr int kInitialTimeoutMs = 1000;
  static constexpr int kTimeoutStepMs = 2000;
  static constexpr int kTimeoutGrowLimitMs = 30000;

  ic2s_task(ic2s_task_manager& manager, int reply_key, int type);
  virtual ~ic2s_task();
  ic2s_task(const ic2s_task&) = delete;
  ic2s_task& operator=(const ic2s_task&) = delete;

  // Installs the state entries and makes one current; 0.
  virtual int setup() = 0;
  // Hooks; the framework's versions answer 0. prepare runs before encoding
  // (non-zero: nothing is encoded), after_send after a complete send,
  // on_reply once the reply is in `in`, wait_hook on every wait step
  // (non-zero fails the task).
  virtual int prepare();
  virtual int after_send();
  virtual int on_reply();
  virtual int wait_hook();
  // Hands the bytes to the manager's endpoint (the address is not used).
  virtual int send_raw(const uint8_t* bytes, int length, const sockaddr_in& address);
  // -1 when the task has timed out, else 0.
  virtual int timed_out() = 0;
  // Adds 2000 ms while the time-out is below 30000 ms; the time-out.
  virtual int grow_timeout();

  // Runs the current state: -1 without a codec or without a current state
  // object; else the state's verdict, with its step's result in `detail`.
  int run_state(int& detail);

  // Creates (or empties) the entry `id`, holding `state` (may be null).
  void add_state_entry(int id, std::unique_ptr<ic2s_task_state> state = nullptr);
  // Puts `state` into the existing entry `id` and makes it current; the
  // object held there is retired (freed once no step runs). -1 when there is
  // no such entry (`state` is dropped).
  int install_state(int id, std::unique_ptr<ic2s_task_state> state);
  // Makes entry `id` current; -1 when there is no such entry.
  int set_current(int id);
  // The current state object, or null.
  ic2s_task_state* current_state() const;
  // The id of the current entry, or 0 when none is current.
  int current_state_id() const { return m_current; }

  // -1 for an absent codec; else replaces the codec, 0.
  int set_codec(std::unique_ptr<ic2s_msg_codec> codec);
  ic2s_msg_codec* codec() const { return m_codec.get(); }

  // Both try counters back to 1 and the init entry current; 0.
  int restart();
  void reset_timeout() { m_timeout_ms = kInitialTimeoutMs; }

  // The init state's work: prepare, take a sequence number, encode into
  // `out`, scramble, stamp the send time. The prepare result when it is not
  // 0 (nothing encoded, stamp kept); else 0.
  int encrypt();
  // The send state's work; kStepOk, kStepSendFailed, kStepTimedOut,
  // kStepStay (partly sent) or after_send()'s non-zero answer.
  int send_step();
  // The receive state's work; kStepOk, kStepTimedOut, kStepStay (no reply
  // yet) or on_reply()'s non-zero answer.
  int receive_step();

  ic2s_task_manager& manager() const { return m_manager; }
  const sockaddr_in& get_address() const { return m_address; }
  void set_address(const sockaddr_in& address) { m_address = address; }
  int get_type() const { return m_type; }
  void set_type(int type) { m_type = type; }
  int reply_key() const { return m_reply_key; }
  uint16_t sequence() const { return m_sequence; }
  std::vector<uint8_t>& out() { return m_out; }
  std::vector<uint8_t>& in() { return m_in; }
  int send_tries() const { return m_send_tries; }
  int receive_tries() const { return m_receive_tries; }
  void set_send_tries(int tries) { m_send_tries = tries; }
  void set_receive_tries(int tries) { m_receive_tries = tries; }
  int64_t send_stamp() const { return m_send_stamp; }
  void set_send_stamp(int64_t stamp) { m_send_stamp = stamp; }
  int timeout_ms() const { return m_timeout_ms; }
  void set_timeout_ms(int timeout) { m_timeout_ms = timeout; }

private:
  ic2s_task_manager& m_manager;
  sockaddr_in m_address{};
  std::map<int, std::unique_ptr<ic2s_task_state>> m_states;
  int m_current = 0; // id of the current entry; 0: none
  // States replaced while a step may still be running in them.
  std::vector<std::unique_ptr<ic2s_task_state>> m_retired;
  std::unique_ptr<ic2s_msg_codec> m_codec;
  int m_type;
  const int m_reply_key;
  uint16_t m_sequence = 0;
  std::vector<uint8_t> m_out;
  std::vector<uint8_t> m_in;
  int m_send_tries = 1;
  int m_receive_tries = 1;
  int64_t m_send_stamp = 0;
  int m_timeout_ms = kInitialTimeoutMs;
};
