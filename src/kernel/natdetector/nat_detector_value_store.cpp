/*
 * Holds the detector's single value store, created on first use, and reads the local address from
 * it.
 */
#include "kernel/natdetector/nat_detector_value_store.h"

namespace NatDetector {

c2s_value_store& nat_detector_value_store() {
  static c2s_value_store* store = new c2s_value_store(); // lives until the process ends
  return *store;
}

sockaddr_in nat_detector_local_address() {
  sockaddr_in a{};
  // A failed lookup must not leave partial data, so the address is zeroed again.
  if (nat_detector_value_store().get(kLocalAddressKey, a) != 0) a = sockaddr_in{};
  a.sin_family = AF_INET;
  return a;
}

} // namespace NatDetector
