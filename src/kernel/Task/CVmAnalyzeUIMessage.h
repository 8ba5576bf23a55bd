#pragma once
// The task side of the application's requests. The message pump hands every
// record it takes from queues 0 (UI requests) and 4 (kernel notices) to
// dispatch(), which calls the handler registered for the message id: task
// creation (virtual, movie, episode, live, small video, boot), series
// descriptions, queries, play positions and states, and the manage command
// with its eleven codes. Most handlers leave a result record on queue 1, from
// which the UI connection builds the reply; a handler that finds no task
// answers -1 and posts nothing unless its contract says otherwise.
//
// Ownership: the pump hands the record over; a handler posts it on or frees
// it on every path (the synchronous message of id 4 belongs to its sender).
// Thread: the pool thread, inside the pump's pass with the pump's queue lock
// held; results are posted to the singleton pump (the lock is recursive).

#include <cstdint>
#include <map>

#include "kernel/LocalIO/IVmMessageAnalysis.h"
#include "kernel/Task/CVmEntitySubTask.h"
#include "kernel/common/VmPeer.h"

// What a synchronous speed query (message 4, inner id 2) carries: the task
// asked about, and the record the task fills.
struct task_speed_query {
  VM::peer hash;
  task_speed_info info;
};

class CVmAnalyzeUIMessage : public IVmMessageAnalysis {
public:
  using Handler = int32_t (CVmAnalyzeUIMessage::*)(void*);

  static constexpr int32_t kSpeedQuery = 2;
  static constexpr int32_t kNoTask = 2;

  // Fills the handler table once; later calls change nothing. 0.
  int32_t register_handlers() override;
  // The id's handler, or the fallback (id 5) for an id without one.
  int32_t dispatch(int32_t id, void* data) override;

  // Posts an add-task result (hash, code, serial) to queue 1 under
  // `result_id`; the post's answer.
  int32_t respond_msg2ui(int32_t result_id, int32_t code, int32_t serial, const VM::peer& hash);

  // Pump ids.
  int32_t on_discard(void* data);
  int32_t on_work_item(void* data);
  int32_t on_sync_message(void* data);
  // Task creation.
  int32_t on_add_movie(void* data);
  int32_t on_add_tv(void* data);
  int32_t on_add_live_task(void* data);
  int32_t on_add_virtual_task(void* data);
  int32_t on_add_http_task(void* data);
  int32_t on_add_boot_task(void* data);
  int32_t on_destroy_boot_task(void* data);
  int32_t on_modify_json(void* data);
  // Queries.
  int32_t on_get_task_info(void* data);
  int32_t on_query_task_detail_info(void* data);
  int32_t on_get_peer_info(void* data);
  int32_t on_get_task_play_pos(void* data);
  int32_t on_get_active_sub_task(void* data);
  int32_t on_get_channel_utc(void* data);
  int32_t on_get_download_subpiece_count(void* data);
  int32_t on_query_mp4_info(void* data);
  // Settings.
  int32_t on_manage_task(void* data);
  int32_t on_set_task_play_pos(void* data);
  int32_t on_set_active_sub_task(void* data);
  int32_t on_set_task_play_state(void* data);
  int32_t on_set_channel_utc(void* data);
  int32_t on_set_mp4_time_pos(void* data);

private:
  void enumerate(int32_t connection_id, int32_t serial);

  std::map<int32_t, Handler> m_handlers; // filled once, then read only
};
