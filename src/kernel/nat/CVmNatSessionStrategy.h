#pragma once
// How one traversal session decides, tick by tick, which greeting to send
// and when it has succeeded (status 4) or failed (status 5). Every strategy
// repeats its greeting in 3-second periods and ends on the tick after its
// third repetition. Owned by its CVmSession; used on the thread-pool thread.
//
//   CVmActiveStrategy   new protocol, the side that started (mode 1)
//   CVmPassiveStrategy  new protocol, the side that answers (mode 2)
//   VM::nat_session     old protocol, either side (nat_session.h)

#include <netinet/in.h>

#include <cstdint>

#include "kernel/nat/nat_message.h"
#include "kernel/nat/proxy_message.h"

class CVmSession;

class CVmNatSessionStrategy {
public:
  static constexpr int64_t kStart = 1;
  static constexpr int64_t kGreeting = 2;
  static constexpr int64_t kAnswered = 3;
  static constexpr int64_t kSuccess = 4;
  static constexpr int64_t kFailure = 5;
  static constexpr int64_t kPeriodMs = 3000;
  static constexpr int64_t kPeriods = 3;

  CVmNatSessionStrategy(CVmSession& session, int64_t mode);
  virtual ~CVmNatSessionStrategy() = default;
  CVmNatSessionStrategy(const CVmNatSessionStrategy&) = delete;
  CVmNatSessionStrategy& operator=(const CVmNatSessionStrategy&) = delete;

  virtual void on_hello(const sockaddr_in& source, const VM::nat_message_operator& message) = 0;
  virtual void on_ack(const sockaddr_in& source, const VM::nat_message_operator& message) = 0;
  // A relayed message of the session's sn; a non-zero result fails it.
  virtual void on_proxy_message(const VM::proxy_message& message);
  // One step; the status after it.
  virtual int64_t tick() = 0;

  void set_status(int64_t status) { m_status = status; }
  int64_t status() const { return m_status; }
  int64_t mode() const { return m_mode; }
  void restart_period();
  // Count 0, the current period's start kept: the session lives its full
  // number of periods again, and a greeting already due still goes out.
  void renew_periods() { m_count = 0; }
  bool periods_exhausted() const { return m_count >= kPeriods; }
  bool period_elapsed() const;

protected:
  // One more period: count + 1, start = now.
  void next_period();
  CVmSession& session() const { return m_session; }
  void dump(const std::string& line) const;

private:
  int64_t m_status = kStart;
  int64_t m_count = 0;
  int64_t m_start;
  const int64_t m_mode;
  CVmSession& m_session;
};

class CVmActiveStrategy : public CVmNatSessionStrategy {
public:
  using CVmNatSessionStrategy::CVmNatSessionStrategy;
  void on_hello(const sockaddr_in& source, const VM::nat_message_operator& message) override;
  void on_ack(const sockaddr_in& source, const VM::nat_message_operator& message) override;
  int64_t tick() override;
};

class CVmPassiveStrategy : public CVmNatSessionStrategy {
public:
  using CVmNatSessionStrategy::CVmNatSessionStrategy;
  void on_hello(const sockaddr_in& source, const VM::nat_message_operator& message) override;
  void on_ack(const sockaddr_in& source, const VM::nat_message_operator& message) override;
  int64_t tick() override;
};
