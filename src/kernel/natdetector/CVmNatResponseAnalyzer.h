#pragma once
// Decides a detection cycle: keeps the first answer of every server address
// (server IPv4 address and port), decides when enough has arrived, and
// classifies the answers into a NAT type and a public address. When the
// servers gave no type it can take one from two public addresses that remote
// peers reported for this client.
//
// Threads: everything runs on the detector thread inside a pass of its task
// manager, except set_peer_address (any thread), which shares a lock of its
// own with analyze_peer_addresses over the peer slots.

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/VmTimer.h"
#include "kernel/natdetector/SNatResp.h"
#include "kernel/natdetector/nataddr.h"

namespace NatDetector {

class CVmNatResponseAnalyzer {
public:
  // A cycle without a decision is analysed once more than this has passed.
  static constexpr double kReadySeconds = 6.0;
  // The undecided analysis that still sends the nat_info record.
  static constexpr uint32_t kReportedFailure = 10;

  // The detector's instance, created on first use, never deleted.
  static CVmNatResponseAnalyzer& instance();
  // A separate analyzer (tests); the detector uses instance().
  CVmNatResponseAnalyzer() = default;
  CVmNatResponseAnalyzer(const CVmNatResponseAnalyzer&) = delete;
  CVmNatResponseAnalyzer& operator=(const CVmNatResponseAnalyzer&) = delete;

  // Starts a cycle: not done, the result's public address, type and extra
  // cleared (its local address stays), no kind-2 answer, no servers, ports
  // or answers, the cycle timer restarted. Failures and peer slots stay.
  void reset();
  // Registers one server address (IPv4 address and port, network order):
  // its address and port join the lists, its answer slot and server result
  // are made when missing.
  void add_server(const sockaddr_in& server);
  // Keeps the first answer of a registered server address; the answer's
  // early flag becomes the current no-kind-2-answer flag. Answers for an
  // answered or unknown slot are ignored.
  void store_response(const sockaddr_in& server, SNatResp answer);
  void set_no_kind2_answer(bool value) { m_no_kind2_answer = value; }
  bool no_kind2_answer() const { return m_no_kind2_answer; }
  // Any thread.
  bool is_done() const { return m_done.load(); }
  // A kind-2 answer arrived and some server is consistent, or the cycle is
  // older than 6 s.
  bool is_ready() const;
  // 0 when the cycle was analysed now (done becomes true); -1 when it was
  // already, no server is registered or the cycle is not ready.
  int analyze();
  // After an undecided cycle: 0 when the two peer slots decide a type now
  // (only the result's type changes), else -1.
  int analyze_peer_addresses();
  // Stores a public address of this client as a remote peer saw it, into the
  // two slots alternately (network order). Any thread.
  void set_peer_address(uint32_t address, uint16_t port);

  VM::nataddr get_result() const { return m_result; }
  void clear_failures() { m_failed_analyses = 0; }
  uint32_t failed_analyses() const { return m_failed_analyses; }
  void restart_timer() { m_cycle_timer.restart(); }

  // The type and public address of `n` from two answers and n's local
  // address; 0.
  int classify(const SNatResp& r1, const SNatResp& r2, VM::nataddr& n) const;
  // The server whose answers are the most complete (the first on a tie; the
  // first server when none answered). REQUIRES: a server is registered.
  uint32_t best_server() const;
  // Compares the two servers' answers port by port; n takes the first type
  // found (and its public address), else stays as it was.
  void classify_across_servers(VM::nataddr& n) const;
  // 1 neither port answered, 2 one answered, 3 both with different public
  // addresses, 0 both with the same one.
  int answer_pattern(uint32_t server) const;
  // The first and second servers' answers at `port` (empty where missing).
  void answers_at_port(SNatResp& r1, SNatResp& r2, uint16_t port) const;
  // Every port of `server` answered with the same public IPv4 address.
  bool server_consistent(uint32_t server) const;

  // The answer slot of a server at a port, or null.
  const SNatResp* slot(uint32_t server, uint16_t port) const;
  // The slot's answer, or an empty answer.
  SNatResp answer(uint32_t server, uint16_t port) const;
  const std::vector<uint32_t>& servers() const { return m_servers; }
  const std::vector<uint16_t>& ports() const { return m_ports; }

private:
  static uint32_t key_of(uint32_t address, uint16_t port) {
    return address + static_cast<uint32_t>(port);
  }
  uint32_t server_at(size_t index) const {
    return index < m_servers.size() ? m_servers[index] : 0;
  }
  uint16_t port_at(size_t index) const { return index < m_ports.size() ? m_ports[index] : 0; }
  std::array<SNatResp, 4> answer_grid() const;

  std::map<uint32_t, SNatResp> m_answers;
  std::map<uint32_t, VM::nataddr> m_server_results;
  std::vector<uint32_t> m_servers;
  std::vector<uint16_t> m_ports;
  VM::timer m_cycle_timer;
  uint32_t m_failed_analyses = 0;
  bool m_no_kind2_answer = true;
  std::atomic<bool> m_done{false}; // read by other threads
  VM::nataddr m_result;

  std::mutex m_peer_mutex;
  std::array<SNatResp, 2> m_peer_slots{}; // guarded by m_peer_mutex
  bool m_peer_toggle = false;             // guarded by m_peer_mutex
};

} // namespace NatDetector
