#pragma once
// The login-server client's entry object: owns the session's context and
// drives the process-wide session thread. Started once per process (by the
// NAT detector after its first detection); stopping it logs out, and it
// cannot be started again in the same process.
//
// instance/destroy_instance are thread-safe; start runs on the NAT detector
// thread, stop and destroy_instance on the kernel stop sequence.

#include <atomic>
#include <cstdint>
#include <memory>

class CVmLoginServerContext;
class ivm_lsv_thread;

class CVmLoginServerVisitor {
public:
  static constexpr uint16_t kDefaultPort = 8080;

  // The singleton, created on first use. Thread-safe.
  static CVmLoginServerVisitor* instance();
  // Deletes the singleton (if any) and the session thread object.
  static void destroy_instance();

  // Initialises the session thread with the context and the configured
  // port, and starts it; later calls do nothing. 0.
  int start();
  // Logs out and waits for the session thread when it was started.
  void stop();
  bool started() const { return m_started; }

  ~CVmLoginServerVisitor();
  CVmLoginServerVisitor(const CVmLoginServerVisitor&) = delete;
  CVmLoginServerVisitor& operator=(const CVmLoginServerVisitor&) = delete;

private:
  CVmLoginServerVisitor();

  ivm_lsv_thread* m_thread;                        // process-wide, not owned
  std::unique_ptr<CVmLoginServerContext> m_context; // owned
  std::atomic<bool> m_started{false};
};

// Queues a buffering (kind 0) or pause (kind 1) report for the login server;
// other kinds are ignored; values are cut to 16 bits. Any thread; 0.
int send_login_server_command(int kind, const uint8_t* content_id, uint32_t first, uint32_t second);
