#pragma once
// The notice a work thread sends when its loop has ended: its id and its
// item's state. The start sequence's sink posts it to the message pump
// (message 3 on queue 4); the pump's handler removes the thread when the
// state is 2.

#include <cstdint>

namespace message {
struct workitem {
  int32_t id = 0;
  int32_t state = 0;
};
} // namespace message
