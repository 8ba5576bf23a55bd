#pragma once
// The old-protocol traversal strategy, for remote peers whose id version is
// below 12: greetings chosen from a table keyed by the two NAT types, with
// port prediction towards symmetric NATs, and the port alignment of the
// kernel's own symmetric NAT on the final ACK. Owned by its CVmSession.

#include <cstdint>
#include <map>
#include <utility>

#include "kernel/nat/CVmNatSessionStrategy.h"

namespace VM {

class nat_session : public CVmNatSessionStrategy {
public:
  static constexpr int kPredictionCount = 3;

  nat_session(CVmSession& session, int64_t mode);

  void on_hello(const sockaddr_in& source, const nat_message_operator& message) override;
  void on_ack(const sockaddr_in& source, const nat_message_operator& message) override;
  int64_t tick() override;

  // The greetings of one round (local-address Hello, then the table's).
  void send_hellos();

private:
  using greeting = void (nat_session::*)();
  void build_table();
  greeting find_greeting(int64_t local_type, int64_t remote_type) const;
  void hello_public();
  void hello_predicted();
  void hello_by_mode();
  void port_sweep(int step);

  std::map<std::pair<int64_t, int64_t>, greeting> m_table;
};

} // namespace VM
