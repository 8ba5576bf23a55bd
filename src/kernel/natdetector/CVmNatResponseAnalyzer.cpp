/*
 * Turns the public addresses that detection servers saw into a NAT type and a public address. A
 * cycle runs from reset() through add_server(), which makes one slot per server and port, and
 * store_response(), which fills them, to analyze(), which decides once when is_ready() allows it.
 * All decisions go through classify(), which compares two answers: one server's at two ports, then
 * two servers' at one port, and, after an undecided cycle, two peer reports. Only the peer slots
 * have a lock here; the caller must serialise the rest.
 */
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"

#include <arpa/inet.h>

#include <algorithm>

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/natdetector/CVmNatDetectorReport.h"
#include "kernel/natdetector/nat_detector_value_store.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace NatDetector {
namespace {

constexpr int kNatResponseAnalyzerDumpCategory = 5;
constexpr int kLogResult = 203;

bool contains(const auto& list, auto value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

CVmNatResponseAnalyzer& CVmNatResponseAnalyzer::instance() {
  static CVmNatResponseAnalyzer* analyzer = new CVmNatResponseAnalyzer(); // never deleted
  return *analyzer;
}

// Starts a cycle but keeps the failure counter, the peer slots and the local address in m_result.
// Reports from peers therefore survive a restart.
void CVmNatResponseAnalyzer::reset() {
  m_done = false;
  m_result.set_public_address(VM::make_inet_address(0, 0));
  m_result.set_type(0);
  m_result.set_extra(0);
  m_no_kind2_answer = true;
  m_answers.clear();
  m_server_results.clear();
  m_servers.clear();
  m_ports.clear();
  m_cycle_timer.restart();
}

// Duplicates change nothing, and an answer already stored stays. Two servers at ports 8000 and
// 8080 give four slots. The order of registration matters later: the first server and port become
// r1 in the comparisons.
void CVmNatResponseAnalyzer::add_server(const sockaddr_in& server) {
  const uint32_t address = server.sin_addr.s_addr;
  if (!contains(m_servers, address)) m_servers.push_back(address);
  if (!contains(m_ports, server.sin_port)) m_ports.push_back(server.sin_port);
  m_answers.try_emplace(key_of(address, server.sin_port));
  if (m_server_results.count(address) == 0) {
    VM::nataddr result;
    result.set_local_address(nat_detector_local_address());
    m_server_results.emplace(address, result);
  }
}

void CVmNatResponseAnalyzer::store_response(const sockaddr_in& server, SNatResp answer) {
  // `early` records that no kind-2 answer had come by the time this one was stored.
  answer.early = m_no_kind2_answer;
  const auto it = m_answers.find(key_of(server.sin_addr.s_addr, server.sin_port));
  // The first answer for a slot wins, and answers from an unregistered server or port are dropped.
  if (it != m_answers.end() && !it->second.answered) it->second = answer;
}

const SNatResp* CVmNatResponseAnalyzer::slot(uint32_t server, uint16_t port) const {
  const auto it = m_answers.find(key_of(server, port));
  return it == m_answers.end() ? nullptr : &it->second;
}

SNatResp CVmNatResponseAnalyzer::answer(uint32_t server, uint16_t port) const {
  const SNatResp* s = slot(server, port);
  return s != nullptr ? *s : SNatResp{};
}

// True when every registered port has an answer and all show one address. The ports seen may
// differ, as they do behind a symmetric NAT.
bool CVmNatResponseAnalyzer::server_consistent(uint32_t server) const {
  if (m_ports.empty()) return false;
  const SNatResp* first = slot(server, m_ports.front());
  if (first == nullptr || !first->answered) return false;
  for (size_t i = 1; i < m_ports.size(); ++i) {
    const SNatResp* other = slot(server, m_ports[i]);
    if (other == nullptr || !other->answered || other->address != first->address) return false;
  }
  return true;
}

// Ready early only if a kind-2 answer came and one server is consistent. Otherwise the time limit
// must be passed, strictly, even when all other answers are in.
bool CVmNatResponseAnalyzer::is_ready() const {
  if (!m_no_kind2_answer &&
      std::any_of(m_servers.begin(), m_servers.end(),
                  [this](uint32_t server) { return server_consistent(server); })) {
    return true;
  }
  return m_cycle_timer.elapsed() > kReadySeconds;
}

// Reads the local address from `n` and writes type and public address back into it. The return
// value is 0 on every path, so callers must look at the type.
int CVmNatResponseAnalyzer::classify(const SNatResp& r1, const SNatResp& r2,
                                     VM::nataddr& n) const {
  const sockaddr_in local = n.get_local_address();
  // Without two equal, non-zero addresses nothing can be said about the mapping, and the local
  // address stands in as the public one.
  if (r1.address == 0 || r2.address == 0 || r1.address != r2.address) {
    n.set_type(VM::nt_undetermined);
    n.set_public_address(local);
    return 0;
  }
  // The port must match too. A public address equal to the local one but with another port goes on
  // to the cone and symmetric cases.
  if (r1.address == local.sin_addr.s_addr && r2.address == local.sin_addr.s_addr &&
      r1.port == local.sin_port && r2.port == local.sin_port) {
    n.set_type(VM::nt_no_nat);
    n.set_public_address(local);
    return 0;
  }
  int64_t type = VM::nt_cone;
  const SNatResp* chosen = &r1;
  if (r1.port != r2.port) {
    // Ports must be in host order to be ranked: on a little-endian machine 5119 and 5120 would
    // compare the wrong way round as stored. Seen ports 5000 then 5007 are positive and keep r1;
    // 5007 then 5000 are negative and take r2. The lower port is published either way.
    if (ntohs(r2.port) > ntohs(r1.port)) {
      type = VM::nt_symmetric_positive;
    } else {
      type = VM::nt_symmetric_negative;
      chosen = &r2;
    }
  }
  // A kind-2 answer moves each of the three types to its open variant without changing the address
  // chosen.
  if (!m_no_kind2_answer) {
    if (type == VM::nt_cone) type = VM::nt_cone_open;
    else if (type == VM::nt_symmetric_positive) type = VM::nt_symmetric_positive_open;
    else type = VM::nt_symmetric_negative_open;
  }
  n.set_type(type);
  n.set_public_address(VM::make_inet_address(static_cast<uint32_t>(chosen->address), chosen->port));
  return 0;
}

uint32_t CVmNatResponseAnalyzer::best_server() const {
  uint32_t best = server_at(0);
  int best_score = 0;
  for (const uint32_t server : m_servers) {
    // The score doubles for a decided type and for each answered port: two answers and a type give
    // 8, a lone answer gives 2. On a tie the server registered first stays.
    int score = 1;
    const auto result = m_server_results.find(server);
    if (result != m_server_results.end() && result->second.type() != 0) score *= 2;
    for (const uint16_t port : m_ports) {
      const SNatResp* s = slot(server, port);
      if (s != nullptr && s->answered) score *= 2;
    }
    if (score > best_score) {
      best_score = score;
      best = server;
    }
  }
  return best;
}

// Looks at the first two servers only. With just one, r2 is empty and classify() leaves the type
// undetermined.
void CVmNatResponseAnalyzer::answers_at_port(SNatResp& r1, SNatResp& r2, uint16_t port) const {
  r1 = answer(server_at(0), port);
  r2 = m_servers.size() > 1 ? answer(m_servers[1], port) : SNatResp{};
}

void CVmNatResponseAnalyzer::classify_across_servers(VM::nataddr& n) const {
  // Works on a separate record, so that `n` keeps its own result when no port decides. The first
  // port that does decide ends the search.
  VM::nataddr working;
  working.set_local_address(n.get_local_address());
  for (const uint16_t port : m_ports) {
    SNatResp r1;
    SNatResp r2;
    answers_at_port(r1, r2, port);
    classify(r1, r2, working);
    if (working.type() != 0) break;
  }
  if (working.type() != 0) {
    n.set_type(working.type());
    n.set_public_address(working.get_public_address());
  }
}

// Codes for the failure report: 1 for no answer, 2 for an answer at one port only, 3 for two
// different addresses, 0 for two equal ones.
int CVmNatResponseAnalyzer::answer_pattern(uint32_t server) const {
  const SNatResp a1 = answer(server, port_at(0));
  const SNatResp a2 = answer(server, port_at(1));
  if (!a1.answered && !a2.answered) return 1;
  if (a1.answered != a2.answered) return 2;
  return a1.address != a2.address ? 3 : 0;
}

std::array<SNatResp, 4> CVmNatResponseAnalyzer::answer_grid() const {
  std::array<SNatResp, 4> grid{};
  for (size_t s = 0; s < 2; ++s) {
    if (s >= m_servers.size()) continue;
    for (size_t p = 0; p < 2; ++p) {
      // The index is server * 2 + port, so the second server's first port is entry 2. Entries
      // without a server or port stay empty.
      if (p < m_ports.size()) grid[s * 2 + p] = answer(m_servers[s], m_ports[p]);
    }
  }
  return grid;
}

int CVmNatResponseAnalyzer::analyze() {
  // -1 means that nothing was changed: already analysed, no servers, or too early. The caller can
  // simply ask again on a later pass.
  if (m_done || m_servers.empty() || !is_ready()) return -1;
  for (const uint32_t server : m_servers) {
    const SNatResp r1 = answer(server, port_at(0));
    const SNatResp r2 = answer(server, port_at(1));
    classify(r1, r2, m_server_results[server]);
  }
  const uint32_t best = best_server();
  ++m_failed_analyses;
  m_result = m_server_results[best];
  // Comparing across servers is the fallback, used when even the best server's own two ports gave
  // no type.
  if (m_result.type() == 0) classify_across_servers(m_result);

  CVmNatDetectorReport& report = CVmNatDetectorReport::instance();
  const uint32_t first = server_at(0);
  const uint32_t second = server_at(1);
  if (m_result.type() == 0) {
    report.report_detect_failure(CVmNatDetectorReport::kNoType, 0);
    report.report_detect_info(best != first ? 1 : 0, answer_pattern(best), 0, {first, second},
                              answer_grid());
  }
  // An undecided result gets this report only when the counter equals kReportedFailure exactly,
  // not on later cycles.
  if (m_result.type() != 0 || m_failed_analyses == kReportedFailure) {
    report.report_nat_info(m_result, 1, first, second);
  }
  const sockaddr_in pub = m_result.get_public_address();
  const sockaddr_in local = m_result.get_local_address();
  if (dump_enabled(kNatResponseAnalyzerDumpCategory)) {
    dump_write(kNatResponseAnalyzerDumpCategory,
               VM::format("Public address=%1%:%2%|local address=%3%:%4%|nat type=%5%|",
                          ip_to_string(pub.sin_addr.s_addr), ntohs(pub.sin_port),
                          ip_to_string(local.sin_addr.s_addr), ntohs(local.sin_port),
                          m_result.type()));
  }
  if (log_enabled(kLogResult)) {
    log_write(kLogResult, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", ntohl(pub.sin_addr.s_addr),
                                     ntohs(pub.sin_port), ntohl(local.sin_addr.s_addr),
                                     ntohs(local.sin_port), m_result.type(), ntohl(first),
                                     ntohl(second)));
  }
  // Blocks another analysis until reset(), and opens the way for analyze_peer_addresses().
  m_done = true;
  return 0;
}

void CVmNatResponseAnalyzer::set_peer_address(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_peer_mutex);
  // The slots are filled in turn, so the two latest reports are kept and a third overwrites the
  // first.
  SNatResp& s = m_peer_slots[m_peer_toggle ? 1 : 0];
  s.address = address;
  s.port = port;
  s.early = true;
  s.answered = true;
  m_peer_toggle = !m_peer_toggle;
}

int CVmNatResponseAnalyzer::analyze_peer_addresses() {
  // Peer reports count only after an analysed cycle without a type; they never override what the
  // servers showed.
  if (!m_done || m_result.type() != 0) return -1;
  std::array<SNatResp, 2> peers;
  {
    std::lock_guard<std::mutex> lock(m_peer_mutex);
    // Copied under the lock, so that classifying, reporting and logging run without holding up
    // set_peer_address().
    peers = m_peer_slots;
  }
  VM::nataddr working;
  working.set_local_address(nat_detector_local_address());
  classify(peers[0], peers[1], working);
  if (working.type() == 0) return -1;
  m_failed_analyses = 0;
  // Only the type enters m_result. The address the peers saw goes into the report through
  // `working`.
  m_result.set_type(working.type());
  CVmNatDetectorReport::instance().report_nat_info(working, 2, server_at(0), server_at(1));
  if (dump_enabled(kNatResponseAnalyzerDumpCategory)) {
    dump_write(kNatResponseAnalyzerDumpCategory,
               VM::format("Peer detector success|nat type=%1%|", working.type()));
  }
  return 0;
}

} // namespace NatDetector
