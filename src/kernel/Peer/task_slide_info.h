#pragma once
// task_slide_info: a live task's window as its net grid hands it to the
// handshake sender and as a live remote announces it: window start, start
// time, "abi" (first chunk at or after the read chunk that is not
// downloaded), window length and the need-real-bitfield flag. Plain value.

#include <cstdint>

struct task_slide_info {
  uint32_t win_start = 0;
  uint32_t start_utc = 0;
  uint32_t abi = 0;
  uint16_t win_len = 0;
  uint8_t need_real_bit = 0;
};
