#pragma once
// The task entry points by info hash that piece storage calls back into
// (task_notify_piece_written, task_copy_head_bitfield, ...). They are defined
// by the task layer; storage links against whatever implementation the
// final program holds (storage's own unit tests link a fake).

#include "kernel/Task/VmTaskEntry.h"
