#pragma once
// Chooses and holds the kernel's UDP handler on the shared UDP port.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class CVmUdpHandlerFactory {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmUdpHandlerFactory* instance();
  // 1 selects the reactor-based handler, 2 the asynchronous one; other values
  // are ignored.
  void set_handler_type(int32_t kind);
  // Drops the current UDP handler.
  void remove_handler();

private:
  CVmUdpHandlerFactory() = default;
};
