#pragma once
// The UI command dispatcher with its registered protocol handlers.
// Placeholder: the body does nothing yet; the module's real code replaces it.

class CVmLDispatch {
public:
  // Deletes every registered handler and the dispatcher (kernel stop).
  static void destroy_instance();
};
