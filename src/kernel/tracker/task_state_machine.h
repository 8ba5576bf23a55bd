#pragma once
// The tracker client's request cycle for one context: wait, connect, send the
// request, collect the reply, back to wait. The machine decides how long to
// wait, when to swap between the stream and the datagram transport and how to
// back off after failures. Times are whole seconds of the wall clock.
//
// Tracker client thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace tracker_common {

class tas_context_base;

// Events of a state's step.
constexpr int kEventDone = 0;
constexpr int kEventFailed = 256;
constexpr int kEventReply = 512;
constexpr int kEventRedirected = 768;
constexpr int kEventStay = 1024;

// State ids.
constexpr int kStateWait = 0;
constexpr int kStateConnect = 1;
constexpr int kStateRequest = 2;
constexpr int kStateResponse = 3;
constexpr int kStateResponseUdp = 4;

// Results of task_state_machine::step.
constexpr int kStepContinue = 1;
constexpr int kStepStopped = 2;
constexpr int kStepReplyComplete = 3;
constexpr int kStepFirstFailure = 4;

class task_state_base {
public:
  task_state_base(int id, int timeout) : m_id(id), m_timeout(timeout) {}
  virtual ~task_state_base() = default;
  task_state_base(const task_state_base&) = delete;
  task_state_base& operator=(const task_state_base&) = delete;

  // Returns an event.
  virtual int step(int64_t now, tas_context_base& context) = 0;
  virtual void set_timeout(int seconds) { m_timeout = seconds; }
  virtual int id() const { return m_id; }
  // entered + time-out - now; negative once overdue.
  virtual int64_t remaining(int64_t now) const { return m_entered + m_timeout - now; }

  bool timed_out(int64_t now) const { return now - m_entered >= m_timeout; }
  void enter(int64_t now) { m_entered = now; }
  int64_t entered() const { return m_entered; }
  int timeout() const { return m_timeout; }

  // The state of `id` 0-4; nothing for another id (the machine is made on its own).
  static std::unique_ptr<task_state_base> create(int id);

private:
  const int m_id;
  int64_t m_entered = 0;
  int m_timeout;
};

class task_state_wait final : public task_state_base {
public:
  task_state_wait() : task_state_base(kStateWait, 0) {}
  int step(int64_t now, tas_context_base& context) override;
};

class task_state_connect final : public task_state_base {
public:
  task_state_connect() : task_state_base(kStateConnect, 0) {}
  int step(int64_t now, tas_context_base& context) override;
};

class task_state_request final : public task_state_base {
public:
  task_state_request() : task_state_base(kStateRequest, 10) {}
  int step(int64_t now, tas_context_base& context) override;
};

class task_state_response final : public task_state_base {
public:
  task_state_response() : task_state_base(kStateResponse, 10) {}
  int step(int64_t now, tas_context_base& context) override;
};

class task_state_response_udp final : public task_state_base {
public:
  task_state_response_udp() : task_state_base(kStateResponseUdp, 10) {}
  int step(int64_t now, tas_context_base& context) override;
  bool got_reply() const { return m_got_reply; }

private:
  bool m_got_reply = false;
};

class task_state_machine final : public task_state_base {
public:
  task_state_machine();

  // 1 continue, 2 stopped (no transition), 3 reply complete, 4 first failure.
  int step(int64_t now, tas_context_base& context) override;
  // Time-out of the wait state.
  void set_wait(int seconds);
  // The current state's id (-1 once stopped).
  int id() const override;
  int64_t remaining(int64_t now) const override;

  int failures() const { return m_failures; }
  const task_state_base& state(int id) const { return *m_states[static_cast<size_t>(id)]; }

private:
  int on_failure(tas_context_base& context, int transport);

  std::array<std::unique_ptr<task_state_base>, 5> m_states;
  task_state_base* m_current;
  std::map<int, int> m_table; // (state id | event) -> next id; 3 means 3 + transport
  int m_failures = 0;
  bool m_first_failure = true;
  bool m_alternate = false;
};

} // namespace tracker_common
