#pragma once
// The login-server client: its session thread and context.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class CVmLoginServerVisitor {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmLoginServerVisitor* instance();
  // Stops the login-server thread when it was started.
  void stop();
  // Deletes the singleton (if any).
  static void destroy_instance();

private:
  CVmLoginServerVisitor() = default;
};
