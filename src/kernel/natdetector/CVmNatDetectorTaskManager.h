#pragma once
// The NAT detector's task manager: runs detection cycles on the detector
// thread. A cycle resolves the two detection servers, asks each at its two
// ports with two kinds of request, lets the response analyzer decide, and
// publishes the outcome through the context; a decided cone NAT gets a
// keep-alive, an undecided cycle is repeated 30 s later, and a network
// change (no network, local address changed) starts a new cycle.
//
// It opens no endpoint of its own: requests leave, and answers arrive,
// through the context (the shared UDP port). Every pass (step) and every
// network-status change runs under m_mutex; other threads reach it only
// through on_network_status, set_peer_address and is_detected.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "kernel/session/ic2s_task_manager.h"

class IVmNatContext;

namespace NatDetector {
class CVmNatResponseAnalyzer;
}

// One request target: a server address (network order) and the command pair
// of the kind (1: 1025 / 1153, 2: 1026 / 1154).
struct NatDetectorInfo {
  sockaddr_in server{};
  uint16_t request_command = 0;
  uint16_t answer_command = 0;
};

class CVmNatDetectorTaskManager : public ic2s_task_manager {
public:
  // Where the detector looks for its servers: two names resolved at the
  // first port, each asked at both ports, and the keep-alive address. Read
  // from the settings table when a cycle's DNS task runs.
  struct servers {
    std::string first_host;
    std::string second_host;
    uint16_t first_port = 8000; // host order
    uint16_t second_port = 8080;
    std::string keepalive_host;
    uint16_t keepalive_port = 9900;
  };
  static servers servers_from_settings();

  // `analyzer` outlives the manager (the detector uses the process-wide one).
  explicit CVmNatDetectorTaskManager(NatDetector::CVmNatResponseAnalyzer& analyzer);
  ~CVmNatDetectorTaskManager() override;

  // The framework's hooks: no endpoint, no start or filing of its own.
  int open() override { return 0; }
  int on_message(const uint8_t*, int) override { return 0; }
  int start_tasks() override { return 0; }
  int scramble(uint8_t* bytes, int length) override;
  int unscramble(uint8_t* bytes, int length) override;
  uint32_t get_length(const uint8_t* bytes) override;
  // One pass (see the class comment); 0, or -1 once the logout task finished.
  int step() override;
  // Queues a logout task (key 3), which ends the passes; 0.
  int stop_tasks() override;

  // Keeps the context (not owned) and refreshes the local address; 0.
  int set_context(IVmNatContext* context);
  // The context's local address into the published record and the value
  // store (key 1).
  void update_local_address();
  // Every task's send: through the context. The length, or -1 when the
  // transport refused (reported as nat_detfail code 6).
  int send(const uint8_t* bytes, int length, const sockaddr_in& destination);
  // The analyzer's done flag. Any thread.
  bool is_detected();
  // A public address of this client as a peer saw it. Any thread.
  void set_peer_address(uint32_t address, uint16_t port);
  // 0 no network, 1-2 network, 3 local address changed. Any thread.
  void on_network_status(int32_t status);

  // Parts of a pass, public for tests; REQUIRE m_mutex held or a single
  // thread.
  void drain_messages();
  void handle_message(const uint8_t* body, int length, const sockaddr_in& sender);
  void restart_detection();
  void remove_detection_tasks();
  // Resets the analyzer and registers the resolved servers; how many.
  int register_servers();
  int add_server(const sockaddr_in& address);
  void add_target(const sockaddr_in& address, int kind);
  void start_detector_tasks();
  void finish_detection();
  void on_nat_type(int64_t type);

  // Target key: address + port + kind, raw network-order values, 32-bit wrap.
  static int target_key(const sockaddr_in& address, int kind);

  NatDetector::CVmNatResponseAnalyzer& analyzer() const { return m_analyzer; }
  const std::map<int, NatDetectorInfo>& targets() const { return m_targets; }
  bool redetect() const { return m_redetect; }
  bool network_up() const { return m_network_up; }
  std::recursive_mutex& mutex() { return m_mutex; }

private:
  bool has_task(int key) { return tasks().count(key) != 0; }
  void add_task_of(int type, int key, const sockaddr_in& destination, uint16_t request = 0,
                   uint16_t answer = 0);

  NatDetector::CVmNatResponseAnalyzer& m_analyzer; // constant after construction
  std::recursive_mutex m_mutex;
  IVmNatContext* m_context = nullptr;      // guarded by m_mutex; not owned
  bool m_redetect = true;                  // guarded by m_mutex
  bool m_network_up = true;                // guarded by m_mutex
  std::map<int, NatDetectorInfo> m_targets; // guarded by m_mutex
};
