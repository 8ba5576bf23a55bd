/*
 * Simulates the task side of the message pump with a map of invented tasks. A request enters
 * through dispatch, which settles finished work items and sync messages itself and passes the rest
 * to handle. There take_record turns the raw pointer into an owned, typed record, most requests
 * look their task up by hash, and replies go to the kUIResults queue. The map has no lock, so
 * direct add_task calls must not overlap with the pump's pass. The player class keeps no state: it
 * sends the request record back with its result fields set to -1.
 */
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"

#include <arpa/inet.h>

#include <memory>

#include "VM/VmCommands.h"
#include "foundation/VmUtf.h"
#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/VmWorkItemMessage.h"
#include "kernel/common/CVmSha1Engine.h"

namespace {

constexpr int32_t kCodeOk = 0;
constexpr int32_t kCodeNoTask = 2;
constexpr int32_t kSyncSpeedQuery = 2;

// The hash a task URL names ("vmp://<40 hex>|..."), else the SHA-1 of the URL.
VM::peer hash_of_url(const std::wstring& url) {
  const std::string text = wstring_to_string(url);
  const std::string prefix = "vmp://";
  // The size test guarantees 40 characters after the 6-character prefix, so a text under 46
  // characters goes straight to the SHA-1.
  if (text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size() + 40) {
    VM::peer hash = peer_from_hex(std::string_view(text).substr(prefix.size(), 40));
    // An all-zero hash does not count as a named one; the URL is then hashed like any other text.
    if (!hash.is_zero()) return hash;
  }
  CVmSha1Engine sha1;
  sha1.update(text.data(), text.size());
  VM::peer hash;
  sha1.digest_to(hash.data(), VM::peer::kSize);
  return hash;
}

// The "mn=" field of a task URL, or the URL itself.
std::wstring name_of_url(const std::wstring& url) {
  const auto pos = url.find(L"mn=");
  if (pos == std::wstring::npos) return url;
  const auto end = url.find(L'|', pos);
  // For "x|mn=ab|y" pos is 2 and end is 7, so the result is substr(5, 2), "ab". Without a closing
  // bar the name runs to the end of the URL.
  return url.substr(pos + 3, end == std::wstring::npos ? std::wstring::npos : end - pos - 3);
}

// Takes over ownership of data. A record of another kind is released here and gives null, as null
// input does, so a caller that gets null must simply return and not touch data again.
template <class T> std::unique_ptr<T> take_record(void* data) {
  T* typed = message::record_cast<T>(data);
  if (typed == nullptr) {
    if (data != nullptr) message::release(data);
    return nullptr;
  }
  return std::unique_ptr<T>(typed);
}

} // namespace

// The hash is the key, so adding a known URL again changes nothing: the stored path, type, state
// and order stay as they were, and the caller still gets the hash.
VM::peer CVmFakeTaskAnalysis::add_task(const std::wstring& url, const std::wstring& save_path,
                                       int32_t type) {
  const VM::peer hash = hash_of_url(url);
  auto [it, inserted] = m_tasks.try_emplace(hash);
  Task& t = it->second;
  if (inserted) {
    t.info.hash = hash;
    t.info.status = kStateRunning;
    t.info.url = url;
    t.info.file_name = name_of_url(url);
    t.info.file_save_path = save_path;
    t.info.vmp_save_path = save_path;
    // The size is exactly 50 pieces of 2097152 bytes, so there is no short last piece.
    t.info.file_size = 104857600;
    t.info.piece_size = 2097152;
    t.info.progress = 0;
    t.info.vmp_ready = true;
    // One sub-file starting at offset 0 spans the whole task, which keeps the sub-file list
    // consistent with file_size.
    t.info.subfiles.push_back(CSubFileInfo{t.info.file_name, 0, t.info.file_size});
    t.type = type;
    // The map iterates by hash, so this number is what preserves the order of adding. It grows for
    // new tasks only and is not reused after a removal.
    t.order = m_next_order++;
  }
  return hash;
}

// The pointer refers into the map node: adding other tasks leaves it valid, erasing this task does
// not.
CVmFakeTaskAnalysis::Task* CVmFakeTaskAnalysis::find(const VM::peer& hash) {
  auto it = m_tasks.find(hash);
  return it == m_tasks.end() ? nullptr : &it->second;
}

// Echoes the serial of the request so that the sender can match the answer to it; the code travels
// in value.
void CVmFakeTaskAnalysis::respond(int32_t result_id, int32_t code, int32_t serial,
                                  const VM::peer& hash) {
  auto result = std::make_unique<message::message_param>();
  result->hash = hash;
  result->serial = serial;
  result->value = code;
  post_record(CVmMessagePump::kUIResults, result_id, std::move(result));
}

int32_t CVmFakeTaskAnalysis::dispatch(int32_t id, void* data) {
  if (id == message::kWorkItemDone) {
    // This id is cast without a type check, so its data must be a workitem. The unique_ptr frees
    // it on leaving the branch, whatever its state.
    std::unique_ptr<message::workitem> item(static_cast<message::workitem*>(data));
    if (item && item->state == 2) remove_work_thread(item->id);
    return 0;
  }
  if (id == message::kSyncMessage) {
    // Owned by the sender. No task keeps speed records here: the event is set
    // for a speed query, as for a task that is not found.
    auto* sync = message::record_cast<message::synmsg>(data);
    if (sync != nullptr && sync->id == kSyncSpeedQuery && sync->data != nullptr && sync->done)
      sync->done->set();
    return 0;
  }
  // From here handle owns data: each of its paths either consumes the record or releases it.
  handle(id, data);
  return 0;
}

// Answers in the request's own record and under the request's id, which lets one method serve
// three query ids. An empty map asks for all tasks, a filled one only for the hashes it names.
void CVmFakeTaskAnalysis::fill_query(int32_t id, void* data) {
  auto query = take_record<message::query_task_info>(data);
  if (!query) return;
  if (query->tasks.empty()) {
    for (const auto& [hash, t] : m_tasks)
      query->tasks.emplace(hash, t.info);
  } else {
    for (auto& [hash, info] : query->tasks) {
      const Task* t = find(hash);
      if (t != nullptr) {
        info = t->info;
      } else {
        // An unknown hash stays in the reply, marked with an error code, so the sender gets back
        // as many entries as it asked for.
        info.hash = hash;
        info.error_code = kCodeNoTask;
      }
    }
  }
  post_record(CVmMessagePump::kUIResults, id, std::move(query));
}

// Only code 0, the enumeration, is answered. Codes 1, 2 and 5 start, stop and remove a task
// without a reply, and an unknown hash has no effect.
void CVmFakeTaskAnalysis::manage(void* data) {
  auto request = take_record<message::manage_task_param>(data);
  if (!request) return;
  switch (request->code) {
  case 0: {
    auto result = std::make_unique<message::manage_task_param_resp>();
    result->connection_id = request->connection_id;
    result->serial = request->serial;
    result->third = 0;
    result->tasks_loaded = m_loaded ? 1 : 0;
    if (m_loaded) {
      // These lists are parallel: position i in each describes the same task. A list added to the
      // record must therefore be filled in each pass too. While tasks are not loaded they all stay
      // empty.
      for (const auto& [hash, t] : m_tasks) {
        result->hashes.emplace_back(hash, VM::peer());
        result->index.push_back(t.order);
        result->index_code.push_back(t.order);
        result->progress.push_back(static_cast<int32_t>(t.info.progress));
        result->state.push_back(t.info.status);
        result->task_type.push_back(t.type);
        result->vmp_save_path.push_back(t.info.vmp_save_path);
        result->file_save_path.push_back(t.info.file_save_path);
        result->file_name.push_back(t.info.file_name);
        result->url.push_back(t.info.url);
        result->play.emplace_back(t.play_index, t.play_position);
      }
    }
    post_record(CVmMessagePump::kUIResults, UI_MANAGE_TASK, std::move(result));
    break;
  }
  case 1:
    if (Task* t = find(request->hash)) t->info.status = kStateRunning;
    break;
  case 2:
    if (Task* t = find(request->hash)) t->info.status = kStateStopped;
    break;
  case 5:
    // The play position and channel time go with the entry; adding the same URL later starts from
    // defaults with a new order number.
    m_tasks.erase(request->hash);
    break;
  default:
    break;
  }
}

void CVmFakeTaskAnalysis::handle(int32_t id, void* data) {
  using namespace message;
  switch (id) {
  case UI_ADD_TASK: {
    auto r = take_record<movie>(data);
    if (!r) return;
    const VM::peer hash = add_task(r->url, r->save_path, kTypeEntity);
    respond(UI_RESP_ADD_TASK, kCodeOk, r->serial, hash);
    return;
  }
  // Shares its reply id with plain and live tasks, so the sender tells the answers apart by
  // serial.
  case UI_ADD_TELEPLAY_TASK: {
    auto r = take_record<teleplay>(data);
    if (!r) return;
    const VM::peer hash = add_task(r->url, r->save_path, kTypeEntity);
    respond(UI_RESP_ADD_TASK, kCodeOk, r->serial, hash);
    return;
  }
  case UI_ADD_LIVE_TASK: {
    auto r = take_record<live_task>(data);
    if (!r) return;
    const VM::peer hash = add_task(r->url, r->save_path, 4);
    respond(UI_RESP_ADD_TASK, kCodeOk, r->serial, hash);
    return;
  }
  case UI_ADD_VIRTUAL_TASK: {
    auto r = take_record<virtual_task>(data);
    if (!r || !r->hash_have_preload.is_zero()) return; // a preload request has no reply
    const VM::peer hash = add_task(r->url, r->save_path, kTypeVirtual);
    respond(UI_RESP_ADD_VIRTUAL_TASK, kCodeOk, r->serial, hash);
    return;
  }
  // No task is stored: the reply repeats the request's hash and names the web server's port. ntohs
  // converts that port from network to host byte order.
  case UI_ADD_SMALL_VIDEO_TASK: {
    auto r = take_record<small_video_task>(data);
    if (!r) return;
    auto result = std::make_unique<http_task_resp>();
    result->hash = r->hash;
    result->serial = r->serial;
    result->error_code = kCodeOk;
    result->server_port = ntohs(global_info().web_server_port());
    post_record(CVmMessagePump::kUIResults, UI_RESP_ADD_SMALL_VIDEO_TASK, std::move(result));
    return;
  }
  case UI_QUERY_TASK_INFO:
  case UI_QUERY_SUBFILE_INFO_ALL:
  case UI_QUERY_TASK_SIMPLE_INFO:
    fill_query(id, data);
    return;
  case UI_QUERY_TASK_DETAIL:
  case UI_QUERY_SUBFILE_INFO: {
    auto r = take_record<message_param>(data);
    if (!r) return;
    const Task* t = find(r->hash);
    if (t == nullptr) return; // no task, no reply
    // The reply gets a copy of the info, so later changes to the task or its removal cannot reach
    // a record already queued.
    r->info = std::make_unique<task::task_info>(t->info);
    post_record(CVmMessagePump::kUIResults, id, std::move(r));
    return;
  }
  case UI_QUERY_PEER_INFO: {
    auto r = take_record<message_param>(data);
    if (!r || find(r->hash) == nullptr) return;
    // Only the identifying fields are filled in; the peer data itself keeps the defaults of a new
    // record.
    auto result = std::make_unique<peer_info>();
    result->id = UI_QUERY_PEER_INFO;
    result->serial = r->serial;
    result->hash = r->hash;
    post_record(CVmMessagePump::kUIResults, UI_QUERY_PEER_INFO, std::move(result));
    return;
  }
  case UI_MANAGE_TASK:
    manage(data);
    return;
  case UI_SET_TASK_PLAY_POS: {
    auto r = take_record<message_param>(data);
    if (!r) return;
    // Value carries the index and second_value the position; the get request below returns them in
    // the same two fields.
    if (Task* t = find(r->hash)) {
      t->play_index = r->value;
      t->play_position = r->second_value;
    }
    return;
  }
  case UI_GET_TASK_PLAY_POS: {
    auto r = take_record<message_param>(data);
    if (!r) return;
    const Task* t = find(r->hash);
    if (t == nullptr) return;
    r->value = t->play_index;
    r->second_value = t->play_position;
    post_record(CVmMessagePump::kUIResults, UI_GET_TASK_PLAY_POS, std::move(r));
    return;
  }
  case UI_GET_ACTIVE_SUB_TASK: {
    auto r = take_record<active_sub_task_hash>(data);
    if (!r || find(r->hash) == nullptr) return;
    // The record goes back unchanged, as a bare confirmation that the task exists.
    post_record(CVmMessagePump::kUIResults, UI_GET_ACTIVE_SUB_TASK, std::move(r));
    return;
  }
  case UI_GET_CHANNEL_UTC: {
    auto r = take_record<get_utc>(data);
    if (!r) return;
    const Task* t = find(r->hash);
    if (t == nullptr) return;
    // A task whose channel time was never set answers 0.
    r->utc = t->channel_utc;
    post_record(CVmMessagePump::kUIResults, UI_RESP_CHANNEL_UTC, std::move(r));
    return;
  }
  case UI_SET_CHANNEL_UTC: {
    auto r = take_record<set_utc>(data);
    if (!r) return;
    Task* t = find(r->hash);
    if (t == nullptr) return;
    t->channel_utc = r->start_point_utc;
    auto result = std::make_unique<set_utc_resp>();
    result->hash = r->hash;
    result->serial = r->serial;
    result->error_code = kCodeOk;
    post_record(CVmMessagePump::kUIResults, UI_RESP_SET_CHANNEL_UTC, std::move(result));
    return;
  }
  case UI_GET_DOWNLOAD_SUBPIECE_COUNT: {
    auto r = take_record<get_download_subpiece_count>(data);
    if (!r || find(r->hash) == nullptr) return;
    r->count = 0;
    post_record(CVmMessagePump::kUIResults, UI_RESP_DOWNLOAD_SUBPIECE_COUNT, std::move(r));
    return;
  }
  case UI_GET_MP4_INFO: {
    auto r = take_record<get_mp4_info>(data);
    if (!r || find(r->hash) == nullptr) return;
    // The requested time is echoed as the old time, as if no seek to another point were needed.
    r->old_time = r->time;
    r->is_last_keyframe = false;
    post_record(CVmMessagePump::kUIResults, UI_RESP_MP4_INFO, std::move(r));
    return;
  }
  case UI_SET_MP4_TIME_POS: {
    auto r = take_record<set_mp4_download_pos>(data);
    if (!r || find(r->hash) == nullptr) return;
    auto result = std::make_unique<get_mp4_download_pos>();
    result->hash = r->hash;
    result->file_index = r->file_index;
    result->q_time = r->q_time;
    result->serial = r->serial;
    // The key frame is reported at the very time asked for, so a query for 5000 answers 5000.
    result->key_time = r->q_time;
    post_record(CVmMessagePump::kUIResults, UI_RESP_MP4_TIME_POS, std::move(result));
    return;
  }
  // No case has taken the record at this point, so it has to be released here or it would leak.
  default:
    // Play states, active sub-task changes, boot tasks and anything unknown
    // have no effect here.
    if (data != nullptr) message::release(data);
    return;
  }
}

namespace {
// A post that returns 0 has taken the record over. On any other result it still belongs to this
// side and is released before -1 is returned.
int32_t post_player_result(int32_t id, void* data) {
  if (CVmMessagePump::instance()->post(CVmMessagePump::kPlayerResults, id, data) == 0) return 0;
  message::release(data);
  return -1;
}
} // namespace

// Each id is paired with one record type. A matching record is reused as the reply and returns
// from inside its case; a mismatch breaks out to the release below.
int32_t CVmFakePlayerAnalysis::dispatch(int32_t id, void* data) {
  using namespace message;
  switch (id) {
  case 772:
    if (auto* r = record_cast<getfilesize>(data)) {
      r->file_size = -1;
      return post_player_result(id, data);
    }
    break;
  case 773:
    if (auto* r = record_cast<getbitfield>(data)) {
      r->count = r->pl = r->headoff = r->tailoff = -1;
      return post_player_result(id, data);
    }
    break;
  case 774:
    if (auto* r = record_cast<setkeydata>(data)) {
      r->begin = r->end = -1;
      return post_player_result(id, data);
    }
    break;
  default:
    break;
  }
  // Reached only by records that were not posted, so nothing is released twice.
  if (data != nullptr) message::release(data);
  return 0;
}

// Both analyses are handed over before init_queues runs, and the pump owns them from then on.
int32_t init_queues_with_stand_ins(CVmMessagePump& pump) {
  pump.set_ui_analysis(std::make_unique<CVmFakeTaskAnalysis>());
  pump.set_player_analysis(std::make_unique<CVmFakePlayerAnalysis>());
  return pump.init_queues();
}
