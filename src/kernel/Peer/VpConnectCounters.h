#pragma once
// The process-wide count of reliable-UDP connects started by this process
// (the TCP connects in progress are connecting_counter() in VmNet.h).
// Atomic; any thread.

#include <cstdint>

void udpt_act_connect_add(int32_t n);
int32_t udpt_act_connect_count();
