#pragma once
// Where a received login-server message goes: replies are routed by their
// command alone (sequence and version are not compared) to the task key
// that awaits them, provided they are long enough for their command.

#include <cstdint>

class ic2s_task_manager;

namespace lsv {

// The task key for an unscrambled message of `length` bytes, or -1 for an
// unknown command or a message shorter than its command's minimum.
int reply_task_key(const uint8_t* message, int length);

// Files a taken message whole in the manager's inbox under its task key;
// a message is dropped when it is not taken or its key still holds an
// unclaimed one. 0 when filed, -1 when dropped.
int file_reply(ic2s_task_manager& manager, const uint8_t* message, int length);

} // namespace lsv
