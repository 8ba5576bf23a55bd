#pragma once
// The two pump records the task code posts: message 274 on queue 0 (a
// father task's new description, message::teleplay) and message 542 on
// queue 1 (a task completed from storage, message::message_param).
//
// The local interfaces own the full set of pump records; until their header
// is on this branch these two are declared here with the same fields and
// base, so takers can free them through message::record. When the local
// interfaces' record header lands, this file becomes an include of it.

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/Task/VmTaskRecords.h"
#include "kernel/common/VmPeer.h"

namespace message {

struct record {
  virtual ~record() = default;
};

struct teleplay : record {
  int32_t serial = 0;
  int32_t sub_index = 0;
  VM::peer father_hash;
  VM::peer hash;
  std::wstring xml_save_path; // the description path
  std::wstring file_path;
  std::wstring url;
  std::wstring save_path;
};

struct message_param : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t id = 0;
  int32_t value = 0;
  int32_t second_value = 0;
  std::unique_ptr<task::task_info> info;
  std::wstring first_text;
  std::wstring second_text;
};

} // namespace message

// Message ids the task code posts.
inline constexpr int32_t kMsgModifyJson = 274;     // queue 0, message::teleplay
inline constexpr int32_t kMsgTaskCompleted = 542;  // queue 1, message::message_param

// Posts a record; the pump owns it from then on (freed here when the post
// is refused). 0 or -1.
int32_t task_post_record(int32_t queue, int32_t id, std::unique_ptr<message::record> record);
