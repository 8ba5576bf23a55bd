#pragma once
// The records that travel through the message pump: requests the local
// connections post to queue 0, results the task side posts to queue 1, and
// the player's requests and results (queues 2 and 3).
//
// Ownership: a record is allocated by its poster and belongs to the queue
// until taken; the taker deletes it or posts it on. Every record derives from
// message::record so that a taker can free or check it without knowing its
// id: post records with post_record() and read them back with record_cast().
// (The work-thread notice message::workitem is the one plain struct that
// travels, under id 3 on queue 4; its handler knows its type.)

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/common/VmPeer.h"

namespace message {

// Message ids that are not UI or player command codes.
enum messageid : int32_t {
  kWorkItemDone = 3, // a work thread finished (queue 4, message::workitem)
  kSyncMessage = 4,  // a synchronous send (message::synmsg, owned by its sender)
  kDiscard = 5,      // the analysis's fallback entry
};

struct record {
  virtual ~record() = default;
};

struct movie : record {
  int32_t serial = 0;
  int32_t sub_index = 0;
  int32_t unused = 0;
  VM::peer father_hash;
  std::wstring file_path;
  std::wstring url;
  std::wstring save_path;
  bool is_copyright = false;
  int32_t add_task_mode = 0;
};

struct teleplay : record {
  int32_t serial = 0;
  int32_t sub_index = 0;
  VM::peer father_hash;
  VM::peer hash;
  std::wstring xml_save_path;
  std::wstring file_path;
  std::wstring url;
  std::wstring save_path;
};

struct message_param : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t id = 0;
  int32_t value = 0;        // sub index, sub-file index or error code
  int32_t second_value = 0; // play position
  std::unique_ptr<task::task_info> info;
  std::wstring first_text;  // boot result: task-file save path
  std::wstring second_text; // boot result: description save path
};

struct active_sub_task_hash : record {
  int32_t id = 0; // 275 get, 276 set
  int32_t serial = 0;
  VM::peer hash;
  VM::peer sub_hash;
};

struct boot_task : record {
  int32_t serial = 0;
  int32_t down_load_param = 0;
  std::wstring boot_task_param;
};

struct live_task : record {
  int32_t serial = 0;
  std::wstring url;
  std::wstring save_path;
  int32_t file_store_type = 0;
  int64_t available_memory = 0;
};

struct virtual_task : record {
  int32_t serial = 0;
  std::wstring url;
  std::wstring save_path;
  int32_t ui_param = 0;
  int32_t file_store_type = 0;
  int64_t available_memory = 0;
  VM::peer hash_have_preload;
};

struct small_video_task : record {
  bool is_http_task = false;
  int32_t serial = 0;
  int32_t task_size = 0;
  VM::peer hash;
  std::wstring media_name;
};

struct taskplaystate : record {
  int32_t command = 0; // 280, 281 or 282
  VM::peer hash;
};

struct set_utc : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t end_point_utc = 0;
  int32_t start_point_utc = 0;
};

struct set_utc_resp : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t error_code = 0;
};

struct get_utc : record {
  VM::peer hash;
  int32_t utc = 0;
};

struct get_download_subpiece_count : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t count = 0;
};

struct get_mp4_info : record {
  VM::peer hash;
  int32_t index = 0;  // file index in, key-frame index out
  int64_t time = 0;   // query time in, key-frame time out
  int64_t offset = 0; // query offset in, key-frame offset out
  int64_t old_time = 0;
  bool is_last_keyframe = false;
  int32_t serial = 0;
};

struct set_mp4_download_pos : record {
  VM::peer hash;
  int32_t file_index = 0;
  int64_t q_time = 0;
  int32_t serial = 0;
};

struct get_mp4_download_pos : record {
  VM::peer hash;
  int32_t file_index = 0;
  int64_t q_time = 0;
  int32_t serial = 0;
  int64_t key_time = 0;
};

struct query_task_info : record {
  int32_t id = 0; // 261, 277 or 298
  int32_t serial = 0;
  std::map<VM::peer, task::task_info> tasks; // empty asks for all tasks
};

struct manage_task_param : record {
  int32_t connection_id = 0;
  int32_t code = 0;
  int32_t serial = 0;
  int32_t value = 0;
  VM::peer hash;
};

struct manage_task_param_resp : record {
  int32_t connection_id = -1;
  int32_t serial = -1;
  int32_t third = -1; // 0 in an enumeration result
  int32_t tasks_loaded = 0;
  std::vector<std::pair<VM::peer, VM::peer>> hashes; // (son, father)
  std::vector<int32_t> index;
  std::vector<int32_t> index_code;
  std::vector<int32_t> progress;
  std::vector<int32_t> state;
  std::vector<int32_t> task_type;
  std::vector<std::wstring> vmp_save_path;
  std::vector<std::wstring> file_save_path;
  std::vector<std::wstring> file_name;
  std::vector<std::wstring> url;
  std::vector<std::pair<int32_t, int32_t>> play; // (play index, play position)
};

struct peer_info : record {
  int32_t id = 0;
  int32_t serial = 0;
  VM::peer hash;
  std::list<CVpPeerInfo> peers;
};

struct http_task_resp : record {
  VM::peer hash;
  int32_t serial = 0;
  int32_t error_code = 0;
  uint16_t server_port = 0;
};

struct loginserver_cmd : record {
  int32_t count = 0;
  std::map<uint32_t, uint32_t> commands;
};

struct getfilesize : record {
  VM::peer hash;
  std::wstring file_name;
  int64_t file_size = 0;
};

struct getbitfield : record {
  VM::peer hash;
  std::wstring file_name;
  int32_t count = 0, pl = 0, headoff = 0, tailoff = 0;
};

struct setkeydata : record {
  VM::peer hash;
  std::wstring file_name;
  int64_t pos = 0;
  int32_t len = 0;
  int32_t begin = 0, end = 0;
};

struct setposition : record {
  VM::peer hash;
  std::wstring file_name;
  int64_t offset = 0;
};

// A synchronous message; lives on its sender's stack and is never deleted by
// a taker. `done` is set by the handler when it has finished with it.
class sync_event;
struct synmsg : record {
  int32_t id = 0;
  void* data = nullptr;
  int64_t result = 0;
  sync_event* done = nullptr;
};

// Converts a record pointer to the untyped form the pump carries.
inline void* to_data(record* r) { return static_cast<void*>(r); }

// The record behind `data` as T, or null when data is null or of another
// type. REQUIRES: data was made by to_data() (or post_record()).
template <class T>
T* record_cast(void* data) {
  return data == nullptr ? nullptr : dynamic_cast<T*>(static_cast<record*>(data));
}

// Frees a record made by to_data(); null is ignored.
inline void release(void* data) { delete static_cast<record*>(data); }

// Takes ownership of the record behind `data` as T; another record (or null)
// is freed and null answered.
template <class T>
std::unique_ptr<T> take(void* data) {
  T* typed = record_cast<T>(data);
  if (typed == nullptr) {
    if (data != nullptr)
      release(data);
    return nullptr;
  }
  return std::unique_ptr<T>(typed);
}

} // namespace message
