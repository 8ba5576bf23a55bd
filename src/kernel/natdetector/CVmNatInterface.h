#pragma once
// The kernel's face of NAT detection: the kernel's own VM::nataddr (public
// and local address, NAT type) as the detector last published it. The one
// instance is the detector thread object; every operation is safe from any
// thread.

#include <cstdint>

#include "kernel/natdetector/nataddr.h"

class CVmNatDetectorThread;

class CVmNatInterface {
public:
  virtual ~CVmNatInterface() = default;
  // The detector thread singleton, created on first use and never deleted.
  static CVmNatDetectorThread* instance();

  // A copy of the published record (the empty value before the detector
  // started; the local address is filled from its start on).
  virtual VM::nataddr get_nat_info() const = 0;
  // Writes `port` (network order) into the published public address.
  // REQUIRES: the published type is 2 or 4 (callers check it first).
  virtual void align(uint16_t port) = 0;
  // True once the current detection cycle has been analysed.
  virtual bool is_detected() const = 0;
  // The extra value of the published record (its writer gives it meaning).
  virtual void set_extra(uint64_t extra) = 0;
  virtual bool has_extra() const = 0;
};

// The published public IPv4 address (network order) and NAT type.
uint32_t nat_get_public_ip();
int64_t nat_get_nat_type();
