/*
 * Sends back a type that has its own wire id here and -1 for one that has none.
 */
#include "kernel/Protocol/CVmBtProtocol.h"

int32_t CVmBtProtocol::wire_id(int32_t type) const {
  if ((type >= 0 && type <= 8) || type == 136 || type == 177) return type;
  return -1;
}
