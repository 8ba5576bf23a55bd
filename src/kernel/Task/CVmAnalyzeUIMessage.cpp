/*
 * Carries out the application's commands on the task container and its tasks, and posts results to
 * the pump's UI queue. dispatch finds the handler in a table, so register_handlers has to run
 * first; without it each record would just be discarded. Most handlers take ownership of the
 * record at once, so that an early return frees it, and then either fill and post the same record
 * or build a new one that carries the request's serial. Several failures end with a return code
 * alone, without a message to the application. The synchronous query differs: it is answered in
 * place, in memory that stays with the sender.
 */
#include "kernel/Task/CVmAnalyzeUIMessage.h"

#include <arpa/inet.h>

#include <list>
#include <memory>

#include "VM/VmCommands.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/LocalIO/VmSyncEvent.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/VmWorkItemMessage.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/VmPreloadTask.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/Task/VmTaskUrl.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

using message::take;

constexpr int32_t kWorkThreadDone = 2;
// Serves both as the argument of start and as the value get_state is compared with, so the two
// uses have to agree.
constexpr int32_t kRunning = 1281;
constexpr int32_t kEnumerationProbe = 59;

// Text is formatted only when the category is on, but the arguments are evaluated by the caller in
// any case, so to_hex and narrow run even with dumps off.
template <class... Args>
void dump(int category, const char* format, const Args&... args) {
  if (dump_enabled(category))
    dump_write(category, VM::format(format, args...));
}

template <class... Args>
void log(int id, const char* format, const Args&... args) {
  if (log_enabled(id))
    log_write(id, VM::format(format, args...));
}


CVmTaskContainer& container() { return CVmTaskContainer::instance(); }

std::string narrow(const std::wstring& text) { return wstring_to_string(text); }

// Both types make on_manage_task pause the other tasks on start and resume them on stop.
bool is_small_video(int32_t type) {
  return type == task::kSmallVideoHttp || type == task::kSmallVideo;
}

} // namespace

// Several ids share a handler. The task-info handler tells its three ids apart by the id stored in
// the record, not by the one used for the lookup, so a sender has to set both alike.
int32_t CVmAnalyzeUIMessage::register_handlers() {
  static const std::pair<int32_t, Handler> kTable[] = {
      {message::kDiscard, &CVmAnalyzeUIMessage::on_discard},
      {message::kWorkItemDone, &CVmAnalyzeUIMessage::on_work_item},
      {message::kSyncMessage, &CVmAnalyzeUIMessage::on_sync_message},
      {UI_ADD_TASK, &CVmAnalyzeUIMessage::on_add_movie},
      {UI_ADD_TELEPLAY_TASK, &CVmAnalyzeUIMessage::on_add_tv},
      {UI_MODIFY_JSON, &CVmAnalyzeUIMessage::on_modify_json},
      {UI_QUERY_TASK_INFO, &CVmAnalyzeUIMessage::on_get_task_info},
      {UI_QUERY_TASK_DETAIL, &CVmAnalyzeUIMessage::on_query_task_detail_info},
      {UI_QUERY_SUBFILE_INFO, &CVmAnalyzeUIMessage::on_query_task_detail_info},
      {UI_MANAGE_TASK, &CVmAnalyzeUIMessage::on_manage_task},
      {UI_SET_TASK_PLAY_POS, &CVmAnalyzeUIMessage::on_set_task_play_pos},
      {UI_GET_TASK_PLAY_POS, &CVmAnalyzeUIMessage::on_get_task_play_pos},
      {UI_SET_ACTIVE_SUB_TASK, &CVmAnalyzeUIMessage::on_set_active_sub_task},
      {UI_GET_ACTIVE_SUB_TASK, &CVmAnalyzeUIMessage::on_get_active_sub_task},
      {UI_QUERY_PEER_INFO, &CVmAnalyzeUIMessage::on_get_peer_info},
      {UI_QUERY_SUBFILE_INFO_ALL, &CVmAnalyzeUIMessage::on_get_task_info},
      {UI_BOOT_TASK, &CVmAnalyzeUIMessage::on_add_boot_task},
      {UI_DESTROY_BOOT_TASK, &CVmAnalyzeUIMessage::on_destroy_boot_task},
      {UI_TASK_PLAY_STATE, &CVmAnalyzeUIMessage::on_set_task_play_state},
      {UI_TASK_PLAY_STATE_2, &CVmAnalyzeUIMessage::on_set_task_play_state},
      {UI_TASK_PLAY_STATE_3, &CVmAnalyzeUIMessage::on_set_task_play_state},
      {UI_ADD_LIVE_TASK, &CVmAnalyzeUIMessage::on_add_live_task},
      {UI_GET_CHANNEL_UTC, &CVmAnalyzeUIMessage::on_get_channel_utc},
      {UI_SET_CHANNEL_UTC, &CVmAnalyzeUIMessage::on_set_channel_utc},
      {UI_GET_DOWNLOAD_SUBPIECE_COUNT, &CVmAnalyzeUIMessage::on_get_download_subpiece_count},
      {UI_GET_MP4_INFO, &CVmAnalyzeUIMessage::on_query_mp4_info},
      {UI_ADD_VIRTUAL_TASK, &CVmAnalyzeUIMessage::on_add_virtual_task},
      {UI_SET_MP4_TIME_POS, &CVmAnalyzeUIMessage::on_set_mp4_time_pos},
      {UI_QUERY_TASK_SIMPLE_INFO, &CVmAnalyzeUIMessage::on_get_task_info},
      {UI_ADD_SMALL_VIDEO_TASK, &CVmAnalyzeUIMessage::on_add_http_task},
  };
  for (const auto& [id, handler] : kTable)
    m_handlers.emplace(id, handler); // an existing entry is kept
  return 0;
}

// An id that is not in the table still has its record freed, through on_discard.
int32_t CVmAnalyzeUIMessage::dispatch(int32_t id, void* data) {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end())
    return on_discard(data);
  return (this->*(it->second))(data);
}

// Common reply of the commands that add a task: the code travels in value, and the request's
// serial goes back unchanged so that the reply can be matched to it.
int32_t CVmAnalyzeUIMessage::respond_msg2ui(int32_t result_id, int32_t code, int32_t serial, const VM::peer& hash) {
  auto result = std::make_unique<message::message_param>();
  result->hash = hash;
  result->value = code;
  result->serial = serial;
  dump(8, "respond_msg2ui|command=%1%|hash=%2%|code=%3%|", result_id, hash.to_hex(), code);
  return post_record(CVmMessagePump::kUIResults, result_id, std::move(result));
}

// ---- Pump ids ----

int32_t CVmAnalyzeUIMessage::on_discard(void* data) {
  // Null is accepted, so a command that carries no record can end here too.
  if (data != nullptr)
    message::release(data);
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_work_item(void* data) {
  // The record is owned from the first line, so it is freed whatever its state is. Only the
  // finished state also removes the thread.
  std::unique_ptr<message::workitem> item(static_cast<message::workitem*>(data));
  if (item && item->state == kWorkThreadDone)
    remove_work_thread(item->id);
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_sync_message(void* data) {
  // The record belongs to the waiting sender: never freed here.
  try {
    auto* sync = message::record_cast<message::synmsg>(data);
    // A message with another id or without a query returns before done is set, so its sender gets
    // no signal.
    if (sync == nullptr || sync->id != kSpeedQuery || sync->data == nullptr)
      return 0;
    auto* query = static_cast<task_speed_query*>(sync->data);
    // An unknown task leaves info as the sender prepared it, and the sender is still woken.
    if (ITaskForApp* task = container().find_task(query->hash))
      task->get_speed_info(query->info);
    // Has to be the last step: once woken, the sender may read the result and let go of the
    // record.
    if (sync->done != nullptr)
      sync->done->set();
  } catch (...) {
    // The sender then waits until its time-out.
  }
  return 0;
}

// ---- Task creation ----

int32_t CVmAnalyzeUIMessage::on_add_movie(void* data) {
  auto r = take<message::movie>(data);
  if (!r)
    return -1;
  VM::peer hash;
  // add_task also fills in the hash. Its code is passed on whether it means success or failure, so
  // the application gets a reply either way.
  const int32_t code = container().add_task(*r, hash);
  log(65, "%1%|%2%", hash.to_hex(), code);
  dump(15, "ui_op=add_movie|task_hash=%1%|", hash.to_hex());
  return respond_msg2ui(UI_RESP_ADD_TASK, code, r->serial, hash);
}

int32_t CVmAnalyzeUIMessage::on_add_tv(void* data) {
  auto r = take<message::teleplay>(data);
  if (!r)
    return -1;
  // The episode refers to its father by hash, so a father the container does not hold is imported
  // before the episode is added.
  if (container().find_task(r->father_hash) == nullptr) {
    VM::peer father_id;
    container().import_father_file(r->xml_save_path, r->save_path, father_id); // its code does not reach the reply
  }
  message::movie movie;
  movie.sub_index = r->sub_index;
  movie.file_path = r->file_path;
  movie.url = r->url;
  movie.save_path = r->save_path;
  movie.father_hash = r->father_hash;
  // The mark is looked for anywhere in the URL.
  movie.is_copyright = r->url.find(L"crt=1") != std::wstring::npos;
  VM::peer hash;
  const int32_t code = container().add_task(movie, hash);
  dump(15, "ui_op=add_tv|task_hash=%1%|", hash.to_hex());
  return respond_msg2ui(UI_RESP_ADD_TASK, code, r->serial, hash);
}

int32_t CVmAnalyzeUIMessage::on_add_live_task(void* data) {
  auto r = take<message::live_task>(data);
  if (!r)
    return -1;
  url_def::st_live_task live;
  // A URL that cannot be parsed ends here without a reply; the later outcomes are reported with
  // the code of add_live_task.
  if (parse_live_task_url(r->url, live) != 0) {
    dump(26, "[url_parser] parse url error|%1%|", narrow(r->url));
    return -1;
  }
  const int32_t code = container().add_live_task(live, r->save_path, r->file_store_type,
                                                 static_cast<uint64_t>(r->available_memory));
  dump(15, "after add live task|task_hash=%1%|code=%2%|", live.hash.to_hex(), code);
  return respond_msg2ui(UI_RESP_ADD_TASK, code, r->serial, live.hash);
}

// Has two uses, chosen by the preload hash: zero adds the task and replies, any other value
// prepares an episode in advance. The URL is parsed first in both cases, and if that fails neither
// happens and the status goes only to the log.
int32_t CVmAnalyzeUIMessage::on_add_virtual_task(void* data) {
  auto r = take<message::virtual_task>(data);
  if (!r)
    return -1;
  int32_t status = 0;
  const bool preload_allowed = config_get_int(config_item::kEnablePreloadTask) != 0;
  url_def::CVmTaskParam param;
  url_def::CVmVirtualTaskParam vparam;
  bool parsed = false;
  try {
    parse_task_param(r->url, param);
    url_def::CVmTaskParam copy = param; // the conversion moves the sizes out
    to_virtual_task_param(copy, vparam);
    // Set after both conversions, so an exception from either one leaves it false.
    parsed = true;
  } catch (const CVmExpBadurl& e) {
    report_url_error(e.get_code(), e.get_hash_text(), e.get_content());
    status = 5;
  } catch (const exp_bufferoverflow&) {
    status = 6;
  }
  if (parsed) {
    if (r->hash_have_preload.is_zero()) {
      status = container().create_virtual_task(param, r->url, r->save_path, r->ui_param, r->file_store_type,
                                                static_cast<uint64_t>(r->available_memory));
      respond_msg2ui(UI_RESP_ADD_VIRTUAL_TASK, status, r->serial, vparam.hash);
    } else if (preload_allowed) {
      // The episode after the task named by the preload hash; no reply.
      preload_task_create_for(preload_task_info_instance(), r->url, r->save_path, r->hash_have_preload.to_hex(),
                              r->ui_param, static_cast<uint64_t>(r->available_memory));
      // Marks the task that is playing now, not the new episode.
      container().mark_have_preload(r->hash_have_preload);
    }
  }
  log(416, "%1%|%2%|%3%", status, narrow(r->url), narrow(r->save_path));
  dump(8, "add virtual task finish|task_hash=%1%|", vparam.hash.to_hex());
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_add_http_task(void* data) {
  auto r = take<message::small_video_task>(data);
  if (!r)
    return -1;
  dump(8, "add http task|task_hash=%1%|media_name=%2%|", r->hash.to_hex(), narrow(r->media_name));
  const uint8_t type = r->is_http_task ? task::kSmallVideoHttp : task::kSmallVideo;
  // Comes before the add, because afterwards the first task of this type could be the new one.
  container().remove_first_task_of_type(type);
  const int32_t code = container().add_small_video_task(r->hash, r->media_name,
                                                        static_cast<uint32_t>(r->task_size), type);
  log(433, "%1%|%2%|%3%|%4%", r->hash.to_hex(), narrow(r->media_name), type, code);
  auto result = std::make_unique<message::http_task_resp>();
  result->hash = r->hash;
  result->serial = r->serial;
  result->error_code = code;
  // The port is kept in network byte order. Port 8080 is 0x1F90, which a little-endian machine
  // reads as 0x901F until ntohs swaps it back.
  result->server_port = ntohs(global_info().web_server_port());
  post_record(CVmMessagePump::kUIResults, UI_RESP_ADD_SMALL_VIDEO_TASK, std::move(result));
  return code;
}

int32_t CVmAnalyzeUIMessage::on_add_boot_task(void* data) {
  auto r = take<message::boot_task>(data);
  if (!r)
    return -1;
  // The record moves into the container, so r must not be used after this line.
  container().start_boot_task(std::move(r)); // the boot task answers later
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_destroy_boot_task(void* data) {
  // Nothing in the record is needed, so it is freed before the boot task is destroyed.
  on_discard(data);
  container().destroy_boot_task(true);
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_modify_json(void* data) {
  auto r = take<message::teleplay>(data);
  if (!r)
    return -1;
  VM::peer hash;
  container().father_id_of_file(r->xml_save_path, hash);
  dump(15, "ui_op=modify_json|task_hash=%1%|", hash.to_hex());
  // A hash still zero after the lookup means that no father was found for the path, so the
  // container is not asked.
  ITaskForApp* task = hash.is_zero() ? nullptr : container().find_task(hash);
  if (task == nullptr)
    return -1;
  std::list<VM::peer> ids;
  if (task->modify_json(ids) == -1)
    return -1;
  auto result = std::make_unique<message::manage_task_param_resp>();
  int32_t position = 0;
  // hashes and index run in parallel: each entry pairs an episode with its father, and the index
  // counts 0, 1, 2 in the order modify_json delivered them.
  for (const auto& id : ids) {
    result->hashes.emplace_back(id, hash);
    result->index.push_back(position++);
  }
  result->serial = r->serial;
  return post_record(CVmMessagePump::kUIResults, UI_MODIFY_JSON, std::move(result));
}

// ---- Queries ----

int32_t CVmAnalyzeUIMessage::on_get_task_info(void* data) {
  auto r = take<message::query_task_info>(data);
  if (!r)
    return -1;
  // The id decides how much is gathered: the status query gets the task's own information, the
  // other two ids get the information on its files.
  const bool status_query = r->id == UI_QUERY_TASK_INFO;
  if (status_query)
    dump(14, "get_task_info_begin|");
  auto fill = [&](ITaskForApp& task, task::task_info& info) {
    if (status_query)
      task.get_task_info(info);
    else
      task.get_subfile_infos(info);
  };
  // An empty request asks for all tasks; otherwise just the listed hashes are answered.
  if (r->tasks.empty()) {
    // A fresh record per task: nothing of one task shows in the next.
    for (auto& task : container().list_tasks()) {
      task::task_info info;
      fill(*task, info);
      r->tasks.emplace(task->get_hash(), std::move(info));
    }
  } else {
    for (auto& [hash, info] : r->tasks) {
      if (auto task = container().find_task_shared(hash))
        fill(*task, info);
      else
        info.error_code = kNoTask;
    }
  }
  if (status_query)
    dump(14, "get_task_info_end|");
  // Copied first, because the order in which call arguments are evaluated is not fixed and r may
  // already be empty when r->id is read.
  const int32_t id = r->id;
  post_record(CVmMessagePump::kUIResults, id, std::move(r));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_query_task_detail_info(void* data) {
  auto r = take<message::message_param>(data);
  if (!r)
    return -1;
  dump(8, "query task detail info|hash=%1%|", r->hash.to_hex());
  ITaskForApp* task = container().find_task(r->hash);
  // An unknown task counts as handled: the result is 0, and no reply is posted.
  if (task == nullptr)
    return 0;
  // The sender may leave info empty; get_subfile_infos needs an object to write into.
  if (!r->info)
    r->info = std::make_unique<task::task_info>();
  task->get_subfile_infos(*r->info);
  const int32_t id = r->id;
  post_record(CVmMessagePump::kUIResults, id, std::move(r));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_get_peer_info(void* data) {
  auto r = take<message::message_param>(data);
  // A missing record and an unknown task share one exit, with -1 and no reply.
  ITaskForApp* task = r ? container().find_task(r->hash) : nullptr;
  if (task == nullptr)
    return -1;
  dump(15, "ui_op=get_peer_info|task_hash=%1%|", r->hash.to_hex());
  auto result = std::make_unique<message::peer_info>();
  result->id = UI_QUERY_PEER_INFO;
  result->serial = r->serial;
  result->hash = r->hash;
  // A task whose grid does not exist yet (never started) has no peers.
  if (IPeers* grid = task->get_peers())
    grid->get_peer_infos(result->peers);
  return post_record(CVmMessagePump::kUIResults, UI_QUERY_PEER_INFO, std::move(result));
}

int32_t CVmAnalyzeUIMessage::on_get_task_play_pos(void* data) {
  auto r = take<message::message_param>(data);
  if (!r)
    return -1;
  ITaskForApp* task = container().find_task(r->hash);
  if (task == nullptr)
    return -1;
  dump(15, "ui_op=get_task_play_pos|task_hash=%1%|", r->hash.to_hex());
  uint16_t index = 0;
  uint32_t position = 0;
  task->get_play_pos(index, position);
  // Goes through a signed 16-bit value, so index 65535 reaches the application as -1.
  // on_set_task_play_pos casts to unsigned 16 bits, which turns -1 back into 65535.
  r->value = static_cast<int16_t>(index);
  r->second_value = static_cast<int32_t>(position);
  post_record(CVmMessagePump::kUIResults, UI_GET_TASK_PLAY_POS, std::move(r));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_get_active_sub_task(void* data) {
  auto r = take<message::active_sub_task_hash>(data);
  if (!r)
    return -1;
  // dynamic_cast gives null for an unknown hash as well as for a task that is no father. In both
  // cases sub_hash goes back as it came, and the reply is still sent.
  if (auto* father = dynamic_cast<CVmFatherTask*>(container().find_task(r->hash)))
    r->sub_hash = father->get_active_sub_hash();
  dump(15, "ui_op=get_active_sub_task|task_hash=%1%|", r->sub_hash.to_hex());
  return post_record(CVmMessagePump::kUIResults, UI_GET_ACTIVE_SUB_TASK, std::move(r));
}

int32_t CVmAnalyzeUIMessage::on_get_channel_utc(void* data) {
  auto r = take<message::get_utc>(data);
  if (!r)
    return -1;
  auto* live = dynamic_cast<CVmLiveTask*>(container().find_task(r->hash));
  // Zero stands for a hash that is unknown or does not belong to a live task, and the reply goes
  // out all the same.
  r->utc = live != nullptr ? live->get_channel_utc() : 0;
  post_record(CVmMessagePump::kUIResults, UI_RESP_CHANNEL_UTC, std::move(r));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_get_download_subpiece_count(void* data) {
  auto r = take<message::get_download_subpiece_count>(data);
  if (!r)
    return -1;
  ITaskForApp* task = container().find_task(r->hash);
  // The attached pointer is used as a number here. It passes through uintptr_t because a pointer
  // cannot be cast directly to a smaller integer, and only the low 32 bits are kept.
  r->count =
      task != nullptr
          ? file_system_count_complete_pieces(
                r->hash, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task->get_attached())))
          : 0;
  post_record(CVmMessagePump::kUIResults, UI_RESP_DOWNLOAD_SUBPIECE_COUNT, std::move(r));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_query_mp4_info(void* data) {
  auto r = take<message::get_mp4_info>(data);
  if (!r)
    return -1;
  ITaskForApp* task = container().find_task(r->hash);
  if (task == nullptr)
    return -1;
  task::task_info info;
  // Called just for the save path; the rest of info is not used.
  task->get_subfile_infos(info);
  const std::wstring file_name = string_to_wstring(r->hash.to_hex());
  dump(27, "ui query mp4 info|time=%1%|index=%2%|mp4 file=%3%|file_path=%4%|", r->time, r->offset,
       narrow(file_name), narrow(info.file_save_path));
  // The file is addressed by the task's hash in hex, not by its display name. This handler posts
  // no reply; the serial is handed to storage together with the request.
  file_system_parse_mp4(r->hash, info.file_save_path, file_name, r->offset, r->time, r->index, r->serial);
  return 0;
}

// ---- Settings ----

int32_t CVmAnalyzeUIMessage::on_manage_task(void* data) {
  auto r = take<message::manage_task_param>(data);
  if (!r)
    return -1;
  // The shared pointer keeps the task alive to the end of the switch, even when a removal below
  // takes it out of the container.
  std::shared_ptr<ITaskForApp> task = container().find_task_shared(r->hash);
  // Codes 0 and 9 concern no single task and so go on without one. The cases below that use task
  // rely on this check.
  if (!task && r->code != 0 && r->code != 9)
    return -1;
  dump(8, "ui_op(manage_task)=%1%|task_hash=%2%|", r->code, r->hash.to_hex());
  log(52, "%1%|%2%|%3%", r->code, r->hash.to_hex(), r->value);
  switch (r->code) {
  case 0:
    enumerate(r->connection_id, r->serial);
    break;
  case 1: {
    // The preload entry for this hash is dropped before the real start.
    preload_task_delete(preload_task_info_instance(), task->get_pairid()->hash.to_hex());
    // A small video pauses the running tasks before it starts, since once started it could be
    // counted among them.
    if (is_small_video(task->get_task_type()))
      container().pause_running_tasks();
    task->start(kRunning);
    break;
  }
  case 2:
    // The reverse of the start: the small video stops first, then the paused tasks resume.
    task->stop();
    if (is_small_video(task->get_task_type()))
      container().resume_paused_tasks();
    break;
  case 3:
    container().open_task_files(task.get(), 1);
    break;
  case 4:
  case 5:
    // Both codes remove the task; the flag is true for code 5 alone.
    container().remove_task(r->hash, r->code == 5);
    break;
  case 6:
    task->set_privilege(r->value);
    break;
  case 8:
    dump(15, "ui_op(set play rate)=%1%|task_hash=%2%|", r->value, r->hash.to_hex());
    task->set_play_rate(r->value);
    break;
  case 9:
    // The limiter may not exist, and then the command has no effect.
    if (CVmGlobalRateLimit* limit = get_global_rate_limit())
      limit->limit_rates_for_ad();
    break;
  case 10:
    dump(15, "ui_op(set play status)=%1%|task_hash=%2%|", r->value, r->hash.to_hex());
    // For a task with a cycle cache the play status also drives the task: nonzero starts it unless
    // it is running already, zero stops it. Other tasks just record the status, which is set below
    // in either case.
    if (task->has_cycle_cache()) {
      if (r->value != 0) {
        if (task->get_state() != kRunning)
          task->start(kRunning);
      } else {
        task->stop();
      }
    }
    task->set_play_status(r->value);
    log(64, "%1%|%2%", r->value, r->hash.to_hex());
    break;
  default: // 7 and unknown codes: nothing
    break;
  }
  return 0;
}

// Builds the application's task list as parallel vectors, where position i means the same task in
// each. A value added to the loop has to be pushed for every task without a condition, or the
// later entries would shift.
void CVmAnalyzeUIMessage::enumerate(int32_t connection_id, int32_t serial) {
  CVmScopedElapsed probe(kEnumerationProbe, 0);
  auto result = std::make_unique<message::manage_task_param_resp>();
  result->connection_id = connection_id;
  result->serial = serial;
  result->third = 0;
  // Before the tasks are loaded the reply still goes out, with empty lists and without the loaded
  // mark, so the application can tell this from a list that is really empty.
  if (tasks_loaded()) {
    result->tasks_loaded = 1;
    // Runs before the listing, so that the purged tasks do not show up in it.
    container().purge_restricted_tasks();
    // The order the application shows: ascending index code (the task's
    // privilege), hash order among equals.
    for (auto& task : container().list_tasks_by_privilege()) {
      const task_pair_id* pair = task->get_pairid();
      // For a father the hash shown is that of its active episode, while the second half of the
      // pair stays as stored.
      VM::peer first = pair->hash;
      if (task->get_task_type() == task::kFather)
        if (auto* father = dynamic_cast<CVmFatherTask*>(task.get()))
          first = father->get_active_sub_hash();
      result->hashes.emplace_back(first, pair->second);
      result->index.push_back(task->get_index());
      result->index_code.push_back(task->get_privilege());
      result->progress.push_back(static_cast<int32_t>(task->get_download_progress()));
      result->state.push_back(task->get_state());
      result->task_type.push_back(task->get_task_type());
      // Tests the stored pair and not first, which may by now hold the active episode's hash. A
      // father without a hash of its own is listed with its JSON path, any other task with its vmp
      // path.
      const bool father_only = !pair->second.is_zero() && pair->hash.is_zero();
      result->vmp_save_path.push_back(father_only ? task->get_json_path() : task->get_vmp_path());
      result->file_save_path.push_back(task->get_save_path());
      result->file_name.push_back(task->get_name());
      result->url.push_back(task->get_task_url());
      uint16_t index = 0;
      uint32_t position = 0;
      task->get_play_pos(index, position);
      result->play.emplace_back(index, static_cast<int32_t>(position));
    }
  }
  post_record(CVmMessagePump::kUIResults, UI_MANAGE_TASK, std::move(result));
}

int32_t CVmAnalyzeUIMessage::on_set_task_play_pos(void* data) {
  auto r = take<message::message_param>(data);
  if (!r)
    return -1;
  ITaskForApp* task = container().find_task(r->hash);
  if (task == nullptr)
    return -1;
  dump(15, "ui_op=set_task_play_pos|task_hash=%1%|file_index=%2%|playpos=%3%|", r->hash.to_hex(), r->value,
       r->second_value);
  log(53, "%1%|%2%|%3%", r->hash.to_hex(), r->value, r->second_value);
  // The casts undo those of on_get_task_play_pos. Nothing is posted, so the return code is the one
  // sign of success.
  task->set_play_pos(static_cast<uint16_t>(r->value), static_cast<uint32_t>(r->second_value));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_set_active_sub_task(void* data) {
  auto r = take<message::active_sub_task_hash>(data);
  if (!r)
    return -1;
  dump(15, "ui_op=set_active_sub_task|task_hash=%1%|", r->sub_hash.to_hex());
  // A hash that names no father is ignored, and the result is 0 all the same.
  if (auto* father = dynamic_cast<CVmFatherTask*>(container().find_task(r->hash)))
    father->set_active_sub_hash(r->sub_hash);
  return 0;
}

// Reached through three ids; the state comes from the record's command field, so the id makes no
// difference.
int32_t CVmAnalyzeUIMessage::on_set_task_play_state(void* data) {
  auto r = take<message::taskplaystate>(data);
  if (!r)
    return -1;
  ITaskForApp* task = container().find_task(r->hash);
  if (task == nullptr)
    return -1;
  dump(15, "ui_op=set_task_play_state|task_hash=%1%|", r->hash.to_hex());
  // Logged before the change, so the line shows the old state next to the requested one.
  log(54, "%1%|%2%|%3%", r->hash.to_hex(), task->get_play_state(), r->command);
  task->set_play_state(r->command);
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_set_channel_utc(void* data) {
  auto r = take<message::set_utc>(data);
  if (!r)
    return -1;
  auto result = std::make_unique<message::set_utc_resp>();
  result->hash = r->hash;
  result->serial = r->serial;
  // Stays in place when the hash is unknown or belongs to a task that is not live; a live task
  // overwrites it with its own code. The reply is posted in each of these cases.
  result->error_code = kNoTask;
  if (auto* live = dynamic_cast<CVmLiveTask*>(container().find_task(r->hash)))
    result->error_code = live->set_channel_utc(r->start_point_utc, r->end_point_utc);
  post_record(CVmMessagePump::kUIResults, UI_RESP_SET_CHANNEL_UTC, std::move(result));
  return 0;
}

int32_t CVmAnalyzeUIMessage::on_set_mp4_time_pos(void* data) {
  auto r = take<message::set_mp4_download_pos>(data);
  if (!r)
    return -1;
  // No task is looked up here: the container supplies the directory for the hash, and the file
  // name is the hash in hex, as in on_query_mp4_info.
  const std::wstring path = container().task_dir_of(r->hash);
  const std::wstring file_name = string_to_wstring(r->hash.to_hex());
  int64_t time = r->q_time;
  // Storage gets the serial with the request, and this handler posts no reply itself.
  file_system_set_download_position_by_time(r->hash, path, file_name, time, r->file_index, r->serial);
  return 0;
}
