#pragma once
// The two pump records the task code posts: message 274 on queue 0 (a
// father task's new description, message::teleplay) and message 542 on
// queue 1 (a task completed from storage, message::message_param).
//
// The records themselves are the local interfaces' (LocalIO/VmMessages.h).

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/VmTaskRecords.h"
#include "kernel/common/VmPeer.h"


// Message ids the task code posts.
inline constexpr int32_t kMsgModifyJson = 274;     // queue 0, message::teleplay
inline constexpr int32_t kMsgTaskCompleted = 542;  // queue 1, message::message_param

// Posts a record; the pump owns it from then on (freed here when the post
// is refused). 0 or -1.
int32_t task_post_record(int32_t queue, int32_t id, std::unique_ptr<message::record> record);
