#pragma once
// Runs the kernel's local interfaces alone, on a thread pool of their own:
// the UI socket server and the message pump with the task side the caller
// gives. For integration tests that need a kernel endpoint without the whole
// kernel start; the kernel itself brings these services up in its start
// sequence.
//
// Uses the process-wide singletons (CVmSocketIO, CVmMessagePump): one host at
// a time, and not together with a running kernel.

#include <cstdint>
#include <memory>

class CVmThreadPool;
class IVmMessageAnalysis;

class CVmLocalIOHost {
public:
  CVmLocalIOHost();
  // Stops the pool thread and releases the singletons.
  ~CVmLocalIOHost();
  CVmLocalIOHost(const CVmLocalIOHost&) = delete;
  CVmLocalIOHost& operator=(const CVmLocalIOHost&) = delete;

  // Opens the UI socket, sets up the pump with the analyses and starts the
  // pool: 0, or -1 when the socket did not open or an analysis is missing
  // (the pump says which on standard error).
  int32_t start(std::unique_ptr<IVmMessageAnalysis> ui_analysis,
                std::unique_ptr<IVmMessageAnalysis> player_analysis);
  void stop();
  // The UI socket port (0 before start).
  uint16_t port() const;

private:
  std::unique_ptr<CVmThreadPool> m_pool;
  bool m_started = false;
};
