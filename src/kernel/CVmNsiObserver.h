#pragma once
// A service told about changes of the network status. The network-status
// indicator calls on_network_status on its own threads with the new status:
// 0 no network, 1 found by polling, 2 reported by the application, 3 the
// local address changed while the network stays. Observers register with the
// indicator (the start sequence does that); this base holds no data.

#include <cstdint>

class CVmNsiObserver {
public:
  virtual ~CVmNsiObserver() = default;
  // Returns 0.
  virtual int32_t on_network_status(int32_t status) = 0;
};
