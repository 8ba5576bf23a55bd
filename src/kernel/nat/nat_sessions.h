#pragma once
// The NAT session manager; the pool runs its thread-resource part.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

namespace VM {

class nat_sessions : public CVmThreadResource {
public:
  // The singleton, created on first use. Thread-safe.
  static nat_sessions* instance();
  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  nat_sessions() = default;
};

} // namespace VM
