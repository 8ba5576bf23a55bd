// The reply half of CVmUIConnection: turns one result of pump queue 1 into a
// UI_MSG_RESP with its payload records (send_next_result).

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "VM/VmCommands.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIConnection.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "kernel/LocalIO/VmLocalIOServices.h"
#include "kernel/LocalIO/VmReplyRecords.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

using PBSocketInterface::UI_MSG_RESP;

namespace {

// Turns one record from the pump's result queue into a protobuf reply, often followed by raw
// payload bytes, and places it in the output of the connection that should get it. A record is
// taken from the queue, matched by id to a function in a table, owned and read by that function,
// and freed when the function returns. Delivery then picks the destination: a routed serial, an
// explicit fallback, the connection running the pass, or a broadcast. The set of live connections
// is the shared state: registration changes it, broadcasts and routed replies read it, and a
// connection missing from it can get neither.
constexpr int kUiConnectionRepliesDumpTask = 8;
constexpr int kDumpLocalIO = 14;
constexpr int kDumpTaskResult = 20;
constexpr int kDumpMp4 = 27;
constexpr int kLogEnumReply = 165;
constexpr int kLogBootReply = 1304;
constexpr int kLogAddReply = 1306;
constexpr int32_t kLocalIOEnumReply = 3;

// The text is formatted only when the category is on, but callers' arguments such as now_ms() or
// to_hex() are evaluated either way, so keep them cheap.
template <class... Args>
void ui_connection_replies_dump(int category, const char* format, const Args&... args) {
  if (dump_enabled(category)) dump_write(category, VM::format(format, args...));
}

// Gated in the same way as the dump above, but by log id: a disabled id costs no formatting.
template <class... Args>
void ui_connection_replies_log(int id, const char* format, const Args&... args) {
  if (log_enabled(id)) log_write(id, VM::format(format, args...));
}

// Every UI connection, for routing results to the one that asked.
std::mutex g_live_mutex;
// Holds plain pointers and owns nothing. Being a set, it keeps one entry for a connection
// registered twice, so a broadcast reaches it once.
std::set<CVmUIConnection*> g_live; // guarded by g_live_mutex

// The length is passed explicitly because a hash is binary: built as a C string, it would be cut
// at its first zero byte.
std::string raw(const VM::peer& hash) {
  return std::string(reinterpret_cast<const char*>(hash.data()), VM::peer::kSize);
}

// Owns a taken result of type T; frees any other record.
template <class T>
std::unique_ptr<T> own(void* data) {
  // The cast yields null when the record is not a T. The record is then released here, so a
  // handler that sees an empty pointer can simply return without leaking it. Null data gives an
  // empty pointer too, with nothing to release.
  T* typed = message::record_cast<T>(data);
  if (typed == nullptr && data != nullptr) message::release(data);
  return std::unique_ptr<T>(typed);
}

} // namespace

// Takes one record per call, so a backlog drains over several passes. A nonzero answer from the
// pump means there is nothing to send. Once taken, the record belongs to send_result, which must
// see that it is freed on each path.
int32_t CVmUIConnection::send_next_result() {
  CVmMessagePump::Message entry;
  if (take_from_message_pump(CVmMessagePump::kUIResults, entry) != 0) return 0;
  send_result(entry.first, entry.second);
  return 0;
}

// One function per result that has a reply: each owns the record, builds
// the reply with its payload records and delivers it. A result without an
// entry (531, 541 and 542 among them) is taken and dropped; so is a record
// of another type than its id promises.
struct UIResultHandlers {
  using Handler = void (*)(CVmUIConnection&, void*);

  // Built on the first call and shared by all connections afterwards; the initialization of a
  // local static is thread-safe. The keys are ids as posted to the result queue, some named after
  // a request and others after a reply, so a key need not equal the command that its handler sets.
  static const std::unordered_map<int32_t, Handler>& table() {
    static const std::unordered_map<int32_t, Handler> handlers = {
        {UI_QUERY_TASK_INFO, &query_task_info},
        {UI_QUERY_TASK_DETAIL, &query_task_detail},
        {UI_QUERY_SUBFILE_INFO, &query_subfile_info},
        {UI_QUERY_PEER_INFO, &query_peer_info},
        {UI_MANAGE_TASK, &manage_task},
        {UI_GET_TASK_PLAY_POS, &get_task_play_pos},
        {UI_MODIFY_JSON, &modify_json},
        {UI_GET_ACTIVE_SUB_TASK, &get_active_sub_task},
        {UI_QUERY_SUBFILE_INFO_ALL, &query_subfile_info_all},
        {UI_QUERY_TASK_SIMPLE_INFO, &query_task_simple_info},
        {UI_RESP_ADD_TASK, &resp_add_task},
        {UI_RESP_BOOT_TASK, &resp_boot_task},
        {UI_RESP_CHANNEL_UTC, &resp_channel_utc},
        {UI_RESP_SET_CHANNEL_UTC, &resp_set_channel_utc},
        {UI_RESP_ADD_VIRTUAL_TASK, &resp_add_virtual_task},
        {UI_RESP_DOWNLOAD_SUBPIECE_COUNT, &resp_download_subpiece_count},
        {UI_RESP_MP4_INFO, &resp_mp4_info},
        {UI_RESP_MP4_TIME_POS, &resp_mp4_time_pos},
        {UI_RESP_ADD_SMALL_VIDEO_TASK, &resp_add_small_video_task},
        {UI_RESP_LOGIN_SERVER_CMD, &resp_login_server_cmd},
    };
    return handlers;
  }

  // The payload holds one record per task, in the order of the map, each carrying the task's hash.
  // The message itself has no hash, since the answer covers several tasks.
  static void query_task_info(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    ui_connection_replies_dump(kDumpLocalIO, "get_msg_from_queue_task_info : %1%|", now_ms());
    auto r = own<message::query_task_info>(data);
    if (!r) return;
    resp.set_command(UI_RESP_TASK_INFO);
    resp.set_serial_number(r->serial);
    // Tells the receiver how many records follow, so it must count exactly what the loop below
    // appends.
    resp.mutable_m_query_task_info_resp()->set_file_num(static_cast<int32_t>(r->tasks.size()));
    for (const auto& [hash, info] : r->tasks) {
      ui_connection_replies_dump(kDumpLocalIO, "queue_task_info progress= |%1%|", info.progress);
      reply_record::append_task_info(extra, hash, info);
    }
    c.deliver(resp, extra);
  }

  static void query_task_detail(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    ui_connection_replies_dump(kDumpLocalIO, "process_msg_query_task_detail_info : %1%|", now_ms());
    auto r = own<message::message_param>(data);
    if (!r) return;
    resp.set_command(UI_RESP_TASK_DETAIL);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    // A result without task details still gets a payload: a default task_info is written in its
    // place, so the reply does not lose its record.
    reply_record::append_task_detail(extra, r->info ? *r->info : task::task_info());
    c.deliver(resp, extra);
  }

  static void query_subfile_info(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    auto r = own<message::message_param>(data);
    if (!r) return;
    resp.set_command(UI_RESP_SUBFILE_INFO);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    // Stays 0 when the result has no task details. The reply is still sent, with no payload, so
    // the asker gets an answer rather than silence.
    int32_t count = 0;
    if (r->info) {
      for (const auto& file : r->info->subfiles) {
        reply_record::append_subfile(extra, file);
        ++count;
      }
    }
    resp.mutable_m_query_task_subfile_info_resp()->set_sub_file_num(count);
    c.deliver(resp, extra);
  }

  static void query_peer_info(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    auto r = own<message::peer_info>(data);
    if (!r) return;
    resp.set_command(UI_RESP_PEER_INFO);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    // Taken from the same list that the loop below walks, so the count and the records agree; an
    // empty list gives 0 and no payload.
    resp.mutable_m_query_peer_info_resp()->set_peer_num(static_cast<int32_t>(r->peers.size()));
    for (const auto& p : r->peers)
      reply_record::append_peer_info(extra, p);
    c.deliver(resp, extra);
  }

  // Leaves the ownership and type checks to send_enum_result. Its return value, whether a reply
  // was built, is not needed here.
  static void manage_task(CVmUIConnection& c, void* data) { c.send_enum_result(data); }

  static void get_task_play_pos(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::message_param>(data);
    if (!r) return;
    resp.set_command(UI_RESP_TASK_PLAY_POS);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    // The record's two generic numbers get their meaning here: value is the subfile index and
    // second_value the position. With value 1 and second_value 42 the reply says subfile 1,
    // position 42.
    resp.mutable_m_get_task_play_pos_resp()->set_sub_file_index(r->value);
    resp.mutable_m_get_task_play_pos_resp()->set_play_pos(r->second_value);
    c.deliver(resp, {});
  }

  static void modify_json(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    auto r = own<message::manage_task_param_resp>(data);
    if (!r) return;
    resp.set_command(UI_RESP_MODIFY_MULTI_TASK);
    resp.set_serial_number(r->serial);
    // In each pair first is the son and second the father. The father is read from the first pair
    // only, so the pairs of one result are expected to share it. With no pairs the hash stays
    // unset and the count is 0, and the reply still goes out.
    if (!r->hashes.empty()) resp.set_hash_id(raw(r->hashes.front().second));
    resp.mutable_m_modify_muti_task_resp()->set_son_task_num(static_cast<int32_t>(r->hashes.size()));
    // The sons' hashes follow the message back to back without separators, each VM::peer::kSize
    // bytes long, so the receiver splits them by size.
    for (const auto& pair : r->hashes)
      extra.append(raw(pair.first));
    c.deliver(resp, extra);
  }

  static void get_active_sub_task(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::active_sub_task_hash>(data);
    if (!r) return;
    resp.set_command(UI_RESP_ACTIVE_SUB_TASK);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_get_active_sub_task_resp()->set_active_sub_task_id(raw(r->sub_hash));
    c.deliver(resp, {});
  }

  // Covers the subfiles of several tasks in one flat list. The message names no task, so each
  // record carries its task's hash, unlike the reply for a single task.
  static void query_subfile_info_all(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    ui_connection_replies_dump(kDumpLocalIO, "get_msg_from_queue_subfile_info_all: %1%|", now_ms());
    auto r = own<message::query_task_info>(data);
    if (!r) return;
    resp.set_command(UI_RESP_SUBFILE_INFO_ALL);
    resp.set_serial_number(r->serial);
    // Counts subfiles across the tasks, not tasks: two tasks with 2 and 3 subfiles give 5. A task
    // without subfiles leaves no trace in the reply.
    int32_t count = 0;
    for (const auto& [hash, info] : r->tasks) {
      for (const auto& file : info.subfiles) {
        reply_record::append_hashed_subfile(extra, hash, file);
        ++count;
      }
    }
    resp.mutable_m_query_task_subfile_info_resp()->set_sub_file_num(count);
    c.deliver(resp, extra);
  }

  // Puts everything inside the message as repeated entries, so there is no payload and no separate
  // count to keep in step.
  static void query_task_simple_info(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    ui_connection_replies_dump(kDumpLocalIO, "get_msg_from_queue_task_simple_info : %1%|",
                               now_ms());
    auto r = own<message::query_task_info>(data);
    if (!r) return;
    resp.set_command(UI_RESP_TASK_SIMPLE_INFO);
    resp.set_serial_number(r->serial);
    for (const auto& [hash, info] : r->tasks) {
      auto* entry = resp.add_m_query_task_simple_info_resp();
      entry->set_hash_id(raw(hash));
      entry->set_status(info.status);
      entry->set_error_code(info.error_code);
      // The casts to int32_t drop any fraction and fit the values to the schema's type.
      entry->set_download_progress(static_cast<int32_t>(info.progress));
      entry->set_download_speed(static_cast<int32_t>(info.download_rate));
      entry->set_file_path(wstring_to_string(info.file_save_path));
      std::wstring names;
      // A flag rather than a test for an empty string, so that an empty first name still gets its
      // separator: names "" and "a" give "|a", while "1" and "2" give "1|2". There is no trailing
      // separator.
      bool first = true;
      for (const auto& file : info.subfiles) {
        if (!first) names.push_back(L'|');
        first = false;
        names.append(file.name);
      }
      entry->set_file_names(wstring_to_string(names));
      entry->set_is_vmp_ok(info.vmp_ready);
    }
    c.deliver(resp, {});
  }

  static void resp_add_task(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    ui_connection_replies_dump(kDumpLocalIO, "add task resp : %1%|", now_ms());
    auto r = own<message::message_param>(data);
    if (!r) return;
    ui_connection_replies_dump(kDumpTaskResult, "add task resp |hash=%1%|err=%2%|",
                               r->hash.to_hex(), r->value);
    resp.set_command(UI_RESP_ADD_TASK);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    // The outcome travels as a code in the reply. A failed add is delivered in the same way as a
    // successful one, so the asker hears of both.
    resp.mutable_m_add_task_resp()->set_err_code(r->value);
    c.deliver(resp, {});
    ui_connection_replies_log(kLogAddReply, "%1%", r->hash.to_hex());
  }

  // Sets no serial number, which makes deliver treat the reply as a notice and send it to each
  // live connection. Adding a serial here would narrow it to one receiver.
  static void resp_boot_task(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::message_param>(data);
    if (!r) return;
    resp.set_command(UI_RESP_BOOT_TASK);
    resp.set_hash_id(raw(r->hash));
    auto* boot = resp.mutable_m_boot_task_resp();
    boot->set_err_code(r->value);
    boot->set_vmp_save_path(wstring_to_string(r->first_text));
    boot->set_json_save_path(wstring_to_string(r->second_text));
    c.deliver(resp, {});
    ui_connection_replies_dump(kDumpTaskResult, "boot task resp |hash=%1%|err=%2%|",
                               r->hash.to_hex(), r->value);
    ui_connection_replies_log(kLogBootReply, "%1%", r->hash.to_hex());
  }

  // Like the boot result it leaves the serial unset, so the time is broadcast and the hash is what
  // tells a receiver which channel it concerns.
  static void resp_channel_utc(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::get_utc>(data);
    if (!r) return;
    resp.set_command(UI_RESP_CHANNEL_UTC);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_get_channel_utc_resp()->set_utc(r->utc);
    c.deliver(resp, {});
  }

  static void resp_set_channel_utc(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::set_utc_resp>(data);
    if (!r) return;
    resp.set_command(UI_RESP_SET_CHANNEL_UTC);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_set_channel_utc_resp()->set_error_code(r->error_code);
    // Required by the schema and carried by no result: a strict receiver
    // would refuse the reply without it.
    resp.mutable_m_set_channel_utc_resp()->set_adjustment_value(0);
    c.deliver(resp, {});
  }

  static void resp_add_virtual_task(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::message_param>(data);
    if (!r) return;
    ui_connection_replies_dump(kUiConnectionRepliesDumpTask,
                               "add virtual task resp : error code=%1%|", r->value);
    resp.set_command(UI_RESP_ADD_VIRTUAL_TASK);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_add_virtual_task_resp()->set_err_code(r->value);
    c.deliver(resp, {});
  }

  static void resp_download_subpiece_count(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::get_download_subpiece_count>(data);
    if (!r) return;
    resp.set_command(UI_RESP_DOWNLOAD_SUBPIECE_COUNT);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_get_download_subpiece_count_resp()->set_count(r->count);
    c.deliver(resp, {});
  }

  static void resp_mp4_info(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    ui_connection_replies_dump(kDumpMp4, "decode info resp");
    auto r = own<message::get_mp4_info>(data);
    if (!r) return;
    resp.set_command(UI_RESP_MP4_INFO);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    auto* info = resp.mutable_m_mp4info_resp();
    info->set_r_offset(r->offset);
    info->set_r_time(r->time);
    info->set_r_old_time(r->old_time);
    info->set_index(r->index);
    info->set_is_last_keyframe(r->is_last_keyframe);
    c.deliver(resp, {});
  }

  static void resp_mp4_time_pos(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    ui_connection_replies_dump(kDumpMp4, "|resp position info|");
    auto r = own<message::get_mp4_download_pos>(data);
    if (!r) return;
    resp.set_command(UI_RESP_MP4_TIME_POS);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    auto* pos = resp.mutable_m_set_mp4_time_pos_resp();
    pos->set_file_index(r->file_index);
    pos->set_q_time(r->q_time);
    pos->set_key_time(r->key_time);
    c.deliver(resp, {});
  }

  static void resp_add_small_video_task(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    auto r = own<message::http_task_resp>(data);
    if (!r) return;
    ui_connection_replies_dump(kUiConnectionRepliesDumpTask,
                               "add http task resp : error code=%1%, server port=%2%|",
                               r->error_code, r->server_port);
    resp.set_command(UI_RESP_ADD_SMALL_VIDEO_TASK);
    resp.set_serial_number(r->serial);
    resp.set_hash_id(raw(r->hash));
    resp.mutable_m_add_small_video_task_resp()->set_err_code(r->error_code);
    resp.mutable_m_add_small_video_task_resp()->set_server_port(static_cast<int32_t>(r->server_port));
    c.deliver(resp, {});
  }

  static void resp_login_server_cmd(CVmUIConnection& c, void* data) {
    UI_MSG_RESP resp;
    std::string extra;
    auto r = own<message::loginserver_cmd>(data);
    if (!r) return;
    resp.set_command(UI_RESP_LOGIN_SERVER_CMD);
    // Set to 0 explicitly rather than left out: the field then appears in the bytes, while deliver
    // still sees 0 and broadcasts.
    resp.set_serial_number(0);
    // Comes from the record and not from the size of the map, so whoever fills the record has to
    // set both.
    resp.mutable_m_loginserver_resp()->set_cmd_num(r->count);
    for (const auto& [code, value] : r->commands)
      reply_record::append_server_cmd(extra, code, value);
    c.deliver(resp, extra);
  }
};

// Hands the record to exactly one owner: the handler found for the id, which frees it, or the
// release below when no handler exists. Do not touch data after the handler has run.
void CVmUIConnection::send_result(int32_t id, void* data) {
  const auto& handlers = UIResultHandlers::table();
  if (const auto it = handlers.find(id); it != handlers.end()) {
    it->second(*this, data);
    return;
  }
  if (data != nullptr) message::release(data);
}

// Chooses the receiver in a fixed order. No serial and no fallback means a broadcast. Otherwise
// the fallback or this connection is the starting choice, and a route found for the serial
// overrides it. The response is changed on the way: a routed serial is replaced by the client's
// own, which callers can read back afterwards.
void CVmUIConnection::deliver(UI_MSG_RESP& resp, const std::string& extra, int32_t fallback) {
  const int32_t serial = resp.has_serial_number() ? resp.serial_number() : 0;
  // A fallback keeps an unnumbered result from being broadcast: serial 0 with fallback 9 goes to
  // connection 9 alone.
  if (serial == 0 && fallback < 0) {
    // A notice that no request asked for: every client hears it.
    std::vector<CVmUIConnection*> all;
    {
      std::lock_guard<std::mutex> lock(g_live_mutex);
      // The list is copied under the lock and the replies are appended after it is released, so
      // the mutex is not held during append_reply.
      all.assign(g_live.begin(), g_live.end());
    }
    for (CVmUIConnection* c : all)
      c->append_reply(resp, extra);
    return;
  }
  // A fallback id that matches no live connection gives null here. That is not yet a drop, because
  // a route may still supply an owner below.
  CVmUIConnection* owner = fallback >= 0 ? live_connection(fallback) : this;
  if (serial != 0) {
    if (const auto route = CVmUIReplyRoutes::find(serial)) {
      // A route can outlive its connection. Dropping the reply here keeps it from reaching another
      // client, to whom the serial would mean nothing or something else.
      if (route->gone) {
        ui_connection_replies_dump(
            kDumpLocalIO, "reply dropped: its connection has closed|command=%1%|", resp.command());
        return;
      }
      // The client knows only the number it sent, not the one used inside the kernel. If its
      // request 5 was posted as 1007, the result arrives with 1007 and leaves with 5.
      resp.set_serial_number(route->serial);
      owner = live_connection(route->connection);
    }
  }
  // Reached with null when neither the route nor the fallback names a connection that is still
  // live.
  if (owner == nullptr) {
    ui_connection_replies_dump(
        kDumpLocalIO, "reply dropped: its connection has closed|command=%1%|", resp.command());
    return;
  }
  owner->append_reply(resp, extra);
}

// Returns true once a reply has been built and handed to deliver, even if deliver then drops it,
// and false when the record is null, of another type or not an enumeration. The record is freed in
// each case.
bool CVmUIConnection::send_enum_result(void* data) {
  auto r = own<message::manage_task_param_resp>(data);
  if (!r) return false;
  // Only a result whose third is 0 is answered as an enumeration; others with this id end here
  // without a reply.
  if (r->third != 0) return false;

  // Created after the early returns, so results that get no reply are not measured.
  CVmScopedElapsed probe(kEnumReplyProbe, 0);
  UI_MSG_RESP resp;
  resp.set_command(UI_RESP_ENUM_TASK);
  resp.set_serial_number(r->serial);
  // Read once, so that the reply, the dump and the log show the same stamp.
  const auto tick = static_cast<int32_t>(now_ms());
  auto* enum_resp = resp.mutable_m_enum_task_resp();
  enum_resp->set_cur_tick(tick);
  std::string extra;
  // Stays -1 until the tasks are loaded, which lets the application tell "not loaded yet" from 0,
  // "loaded, but no tasks".
  int32_t task_num = -1;
  if (r->tasks_loaded != 0) {
    PBSocketInterface::ENUM_INFO info;
    const size_t n = r->hashes.size();
    // The hash list sets the number of entries and the other lists may be shorter. A missing text
    // becomes an empty string and a missing number 0: with 3 hashes and one progress value,
    // entries 1 and 2 report progress 0.
    auto wide_at = [](const std::vector<std::wstring>& list, size_t i) {
      return i < list.size() ? wstring_to_string(list[i]) : std::string();
    };
    auto int_at = [](const std::vector<int32_t>& list, size_t i) { return i < list.size() ? list[i] : 0; };
    for (size_t i = 0; i < n; ++i) {
      auto* t = info.add_m_task_enum_info();
      t->set_hash_id_father(raw(r->hashes[i].second));
      t->set_hash_id_son(raw(r->hashes[i].first));
      t->set_vmp_save_path(wide_at(r->vmp_save_path, i));
      t->set_file_save_path(wide_at(r->file_save_path, i));
      t->set_file_name(wide_at(r->file_name, i));
      t->set_order(int_at(r->index_code, i)); // the order the application shows
      t->set_progress(int_at(r->progress, i));
      t->set_status(int_at(r->state, i));
    }
    task_num = static_cast<int32_t>(n);
    // The payload is itself a serialized protobuf message here, not a run of fixed records. With
    // no tasks it is empty.
    extra = info.SerializeAsString();
  }
  enum_resp->set_task_num(task_num);
  // The enumeration names its connection too: a result whose serial was not
  // routed here (the task side's own) goes there.
  deliver(resp, extra, r->connection_id);
  // Must be read after deliver, which replaces a routed serial in the response.
  const int32_t serial = resp.serial_number(); // the client's
  const auto length = static_cast<int32_t>(extra.size());
  ui_connection_replies_dump(kDumpLocalIO, "send_enum_resp|stamp=%1%|sn=%2%|task=%3%|len=%4%|",
                             tick, serial, task_num, length);
  localio::report_localio(kLocalIOEnumReply, serial, task_num);
  ui_connection_replies_log(kLogEnumReply, "%1%|%2%|%3%|%4%", tick, serial, task_num, length);
  return true;
}

// --- live UI connections, for routing results ---

void CVmUIConnection::register_live(CVmUIConnection* c, bool add) {
  // Takes the same mutex as the lookups and the broadcast copy, so none of them sees the set half
  // changed. Removing a connection that is not in the set does nothing.
  std::lock_guard<std::mutex> lock(g_live_mutex);
  if (add) g_live.insert(c);
  else g_live.erase(c);
}

// Compares ids at the time of the call, so an id set after registration is found. The lock ends
// with the return and does not cover later use of the pointer.
CVmUIConnection* CVmUIConnection::live_connection(int32_t id) {
  // A negative id stands for no connection and must not match one whose own id is negative.
  if (id < 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_live_mutex);
  for (CVmUIConnection* c : g_live)
    if (c->id() == id) return c;
  return nullptr;
}

// Tells only the state at the moment of the call, since the lock is already released when the
// answer is returned.
bool CVmUIConnection::is_live(int32_t id) { return live_connection(id) != nullptr; }
