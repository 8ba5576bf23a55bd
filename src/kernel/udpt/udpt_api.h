#pragma once
// The kernel's face of the reliable-UDP transport: its connection set and the
// thread that drives it.
// Placeholder: the body does nothing yet; the module's real code replaces it.

class udpt_api {
public:
  // The interface object, created on first use.
  static udpt_api& instance();
  // Starts the connection set's thread and applies the global upload limit.
  void start();
  // Stops the connection set's thread and deletes the set.
  void destroy();

private:
  udpt_api() = default;
};
