/*
 * Hands the kernel its single detector, plus two shortcuts that each copy the published record, so
 * address and type may stem from different moments.
 */
#include "kernel/natdetector/CVmNatInterface.h"

#include "kernel/natdetector/CVmNatDetectorThread.h"

CVmNatDetectorThread* CVmNatInterface::instance() {
  static CVmNatDetectorThread* detector = new CVmNatDetectorThread(); // never deleted
  return detector;
}

uint32_t nat_get_public_ip() {
  return CVmNatInterface::instance()->get_nat_info().get_public_address().sin_addr.s_addr;
}

int64_t nat_get_nat_type() { return CVmNatInterface::instance()->get_nat_info().type(); }
