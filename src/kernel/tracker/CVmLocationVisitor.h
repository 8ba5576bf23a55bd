#pragma once
// The tracker-list locator: finds the tracker servers on a thread of its own.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class CVmLocationVisitor {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmLocationVisitor* instance();
  // Resets its flags, stamps its start time and starts its thread.
  void start();
  // Stops and joins its thread and deletes the singleton (if any).
  static void stop();

private:
  CVmLocationVisitor() = default;
};
