#pragma once
// The agent-server client: its session thread and context.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class CVmAgentdVisitor {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmAgentdVisitor* instance();
  // Initialises the agent-server thread (port 8000) and starts it.
  void start();
  // Stops the agent-server thread.
  void stop();
  // Deletes the singleton (if any).
  static void destroy_instance();

private:
  CVmAgentdVisitor() = default;
};
