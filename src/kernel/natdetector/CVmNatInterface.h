#pragma once
// The kernel's face of NAT detection: the NAT information found so far. The
// one instance is the detector thread object.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include "kernel/natdetector/nat_info.h"

class CVmNatDetectorThread;

class CVmNatInterface {
public:
  virtual ~CVmNatInterface() = default;
  // The detector thread singleton, created on first use. Thread-safe.
  static CVmNatDetectorThread* instance();
  // The current NAT information, by value.
  nat_info get_nat_info() const;
};
