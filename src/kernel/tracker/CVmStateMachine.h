#pragma once
// The locator's request cycle for one location-server address: Connect,
// Request, Response, Close, Wait and again, backing off and swapping between
// UDP and TCP after every failure. Times are whole seconds of the wall clock
// (now_ms_absolute). Locator thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

class CVmTlrTask;

class CVmStateBase {
public:
  static constexpr int kEventDone = 0;
  static constexpr int kEventFailed = 256;
  static constexpr int kEventList = 512;
  static constexpr int kEventStay = 768;

  CVmStateBase(int id, int timeout) : m_id(id), m_timeout(timeout) {}
  virtual ~CVmStateBase() = default;
  CVmStateBase(const CVmStateBase&) = delete;
  CVmStateBase& operator=(const CVmStateBase&) = delete;

  // Returns an event.
  virtual int step(CVmTlrTask& task) = 0;

  // Strictly more than `timeout` seconds since the state was entered.
  bool is_timed_out() const;
  int id() const { return m_id; }
  int timeout() const { return m_timeout; }
  void set_timeout(int seconds) { m_timeout = seconds; }
  void enter(int64_t now_s) { m_entered = now_s; }

private:
  const int m_id;
  int64_t m_entered = 0;
  int m_timeout;
};

class CVmStateConnect final : public CVmStateBase {
public:
  CVmStateConnect() : CVmStateBase(0, 0) {}
  int step(CVmTlrTask& task) override;
};

class CVmStateRequest final : public CVmStateBase {
public:
  CVmStateRequest() : CVmStateBase(1, 10) {}
  int step(CVmTlrTask& task) override;
};

class CVmStateResponse final : public CVmStateBase {
public:
  CVmStateResponse() : CVmStateBase(2, 10) {}
  int step(CVmTlrTask& task) override;
};

class CVmStateClose final : public CVmStateBase {
public:
  CVmStateClose() : CVmStateBase(3, 0) {}
  int step(CVmTlrTask& task) override;
};

class CVmStateWait final : public CVmStateBase {
public:
  CVmStateWait() : CVmStateBase(4, 0) {}
  int step(CVmTlrTask& task) override;
};

class CVmStateMachine final : public CVmStateBase {
public:
  static constexpr int kConnect = 0;
  static constexpr int kRequest = 1;
  static constexpr int kResponse = 2;
  static constexpr int kClose = 3;
  static constexpr int kWait = 4;

  static constexpr int kResultNoTransition = 0;
  static constexpr int kResultRunning = 1;
  static constexpr int kResultList = 2;

  CVmStateMachine();
  // One step of the current state: 0 no transition, 1 running, 2 list received.
  int step(CVmTlrTask& task) override;
  int current_id() const { return m_current->id(); }
  int try_count() const { return m_try_count; }
  CVmStateBase& state(int id) { return *m_states[static_cast<size_t>(id)]; }

private:
  void build_table();

  std::array<std::unique_ptr<CVmStateBase>, 5> m_states;
  CVmStateBase* m_current;
  int m_try_count = 0;
  std::map<int, int> m_transitions;
};
