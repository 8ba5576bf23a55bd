/*
 * Turns the byte stream from a UI client into requests and collects the answers in m_output.
 * receive_requests cuts complete frames out of m_input and offers each one to CVmLDispatch first;
 * what that declines is parsed and looked up by command in the UIRequestHandlers table. A handler
 * either appends a reply at once under the UI's own serial, or posts a record to the kUIRequests
 * queue. Records that carry a serial use the one from routed_serial, which ties it to this
 * connection's m_id. process handles the received frames before it calls send_next_result.
 */
#include "kernel/LocalIO/CVmUIConnection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLDispatch.h"
#include "kernel/LocalIO/CVmLProtocol.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "kernel/LocalIO/VmLocalIOServices.h"
#include "kernel/LocalIO/VmReplyRecords.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmUtf.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

using PBSocketInterface::UI_MSG;
using PBSocketInterface::UI_MSG_RESP;

namespace {

constexpr int kUiConnectionDumpTask = 8;
constexpr int kUiConnectionDumpLocalIO = 14;
constexpr int kLogHello = 163;
constexpr int kUiConnectionLogGlobeParam = 169;
constexpr int kLogReport = 706;
constexpr int kLogMark = 55;
constexpr int kLogFlux = 68;
constexpr int kLogAddTask = 1305;
constexpr int kLogBootTask = 1303;
constexpr int32_t kLocalIONewConnection = 1;
// Sizes the stack array in answer_trackers and caps the number of entries in its reply.
constexpr size_t kTrackerCapacity = 10;

// Formats only when the category is enabled, so a switched-off dump costs no string building. The
// arguments themselves are still evaluated by the caller.
template <class... Args>
void ui_connection_dump(int category, const char* format, const Args&... args) {
  if (dump_enabled(category)) dump_write(category, VM::format(format, args...));
}

// Same guard as ui_connection_dump, but keyed by log id. Calls such as to_hex() in an argument run
// even when the id is disabled.
template <class... Args>
void log(int id, const char* format, const Args&... args) {
  if (log_enabled(id)) log_write(id, VM::format(format, args...));
}

// For requests whose hash_id holds the raw hash bytes. Where the field holds hex text,
// hash_from_hex_field is used instead.
VM::peer hash_of(const UI_MSG& msg) { return CVmLProtocol::hash_from_bytes(msg.hash_id()); }

// The 40-hex-digit hash fields (297's hash_id, 289's hash_have_preload):
// anything but exactly 40 valid digits gives the zero hash.
VM::peer hash_from_hex_field(const std::string& text) {
  if (text.size() != VM::peer::kHexSize) return VM::peer();
  // The cast to unsigned char matters: std::isxdigit is undefined for negative values, which a
  // plain char can hold for bytes of 0x80 and above.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return VM::peer();
  // Reached only with exactly 40 hex digits, so peer_from_hex never sees malformed text from here.
  return peer_from_hex(text);
}

// Takes ownership of the record, so a handler must not touch it after this call. The handlers
// ignore the returned value, so a failed post is not reported to the UI from here.
int32_t post(int32_t id, std::unique_ptr<message::record> record) {
  return post_record(CVmMessagePump::kUIRequests, id, std::move(record));
}

// The inactive upload speed, read once per process by the first bye that
// needs it (later changes of the item do not apply).
int inactive_upload_speed() {
  // A function-local static is initialized on the first call, and the language makes that
  // initialization thread-safe.
  static const int value = config_get_int(config_item::kInactiveUploadSpeed);
  return value;
}

} // namespace

CVmUIConnection::CVmUIConnection() {
  register_live(this, true);
  ui_connection_dump(kUiConnectionDumpLocalIO, "new UI connection");
}

// Undoes the constructor's registration, then drops the reply routes kept under this m_id.
CVmUIConnection::~CVmUIConnection() {
  register_live(this, false);
  CVmUIReplyRoutes::forget_connection(m_id);
}

// Records that travel through the queue must carry this serial rather than the UI's own, because
// their answer is produced later and has to find its way back to this connection. Replies built on
// the spot use the UI's serial unchanged.
int32_t CVmUIConnection::routed_serial(int32_t serial) const { return CVmUIReplyRoutes::route(m_id, serial); }

// Drains the waiting requests first, then gives send_next_result its turn. The result comes from
// receive_requests, which returns 0 on each of its exits.
int32_t CVmUIConnection::process() {
  CVmScopedElapsed probe(kProcessProbe, kSlowMs);
  const int32_t received = receive_requests();
  send_next_result();
  return received;
}

// Makes the same new-connection report as the hello handler, but appends no reply.
void CVmUIConnection::on_start(int32_t serial) {
  report_set_version(2);
  localio::report_localio(kLocalIONewConnection, serial, -1);
}

// Frames the message with the optional extra bytes behind it and adds the frame to m_output;
// nothing is sent here. Partial serialization does not insist on required fields being set, so a
// reply with unset fields is still written.
void CVmUIConnection::append_reply(const UI_MSG_RESP& resp, const std::string& extra) {
  VM::append_frame(m_output, resp.SerializePartialAsString(), extra);
}

// Discards the bytes still owed to an oversized frame before anything reaches m_input. With m_skip
// at 300, a block of 1000 bytes loses its first 300 and passes on 700; a block of 200 is dropped
// whole and leaves m_skip at 100. Null data returns 0 and leaves m_skip unchanged.
int32_t CVmUIConnection::append_input(const char* data, size_t length) {
  if (data == nullptr) return 0;
  const size_t dropped = static_cast<size_t>(std::min<uint64_t>(m_skip, length));
  m_skip -= dropped;
  return CVmBaseConnection::append_input(data + dropped, length - dropped);
}

// Loops until no complete frame is left, so several requests that arrive in one block are all
// handled in order in one call. A partial frame stays in m_input for the next call.
int32_t CVmUIConnection::receive_requests() {
  CVmScopedElapsed probe(kReceiveProbe, kSlowMs);
  for (;;) {
    VM::FrameView frame;
    const VM::FrameStatus status = VM::next_frame(m_input, frame);
    // Nothing is consumed here: the bytes received so far must stay in place until the rest of the
    // frame arrives.
    if (status == VM::FrameStatus::kIncomplete) return 0;
    // Only lengths that fit a positive int32 are skipped this way. Larger ones count as negative
    // lengths and take the malformed path below.
    if (status == VM::FrameStatus::kTooLarge && frame.length <= static_cast<uint32_t>(INT32_MAX)) {
      // No request comes near this size: the frame is dropped as its bytes
      // arrive, never held, and the connection goes on with the next frame.
      const uint64_t size = uint64_t{frame.length} + 4;
      ui_connection_dump(kUiConnectionDumpLocalIO, "UI frame too large, dropped|length=%1%|",
                         frame.length);
      // The whole oversized frame is already buffered, so it can be cut out and the next frame
      // starts at the front.
      if (m_input.size() >= size) {
        m_input.erase(0, static_cast<size_t>(size));
        continue;
      }
      // Remembers how much of the frame is still to come, for append_input to discard. With 1000
      // bytes buffered of a frame with length L, m_skip becomes L + 4 - 1000. The buffer must be
      // emptied too, or its bytes would be read as the start of a new frame.
      m_skip = size - m_input.size();
      m_input.clear();
      return 0;
    }
    std::string request;
    int32_t message_length = 0;
    if (status == VM::FrameStatus::kMalformed || status == VM::FrameStatus::kTooLarge) {
      // A total length below 4 (negative included), or a message length
      // negative or beyond the bytes received after the two length fields,
      // empties the receive buffer; the connection stays open. A message
      // length beyond its frame but within the bytes received keeps the
      // frame: the request is the frame's own L - 4 bytes, parsed whole.
      const auto m = frame.size == 0 ? -1 : static_cast<int32_t>(VM::frame_read_u32(m_input.data() + 4));
      // Take length 20, message length 30 and 60 bytes buffered: 30 is not beyond the 52 bytes
      // after the header, so the frame is kept. The request is then its 16 bytes after the header
      // and 24 bytes leave the buffer. With only 30 bytes buffered, 30 exceeds 22 and the buffer
      // is emptied.
      if (m < 0 || static_cast<size_t>(m) > m_input.size() - VM::kFrameHeaderSize) {
        m_input.clear();
        return 0;
      }
      // Can be larger than the request itself on this path, so code that receives both must not
      // assume that message_length lies within the request.
      message_length = m;
      request.assign(m_input, VM::kFrameHeaderSize, frame.size - VM::kFrameHeaderSize);
      m_input.erase(0, frame.size);
    } else {
      // Marks where the message ends and the extra bytes begin once both are joined in request.
      // Both parts must be copied out before the erase.
      message_length = static_cast<int32_t>(frame.message.size());
      request.assign(frame.message);
      request.append(frame.extra);
      m_input.erase(0, frame.size); // the views above are dead from here
    }

    std::string reply;
    // The dispatcher works on its own copy, so request is still intact for parse_request if the
    // dispatcher declines it.
    std::string offered = request;
    // A nonzero result means the dispatcher did not take the request, and the connection's own
    // table gets it.
    if (CVmLDispatch::instance()->dispatch(offered, reply, m_id, message_length) != 0)
      handle_request(CVmLProtocol::parse_request(request, message_length));
    // Appended as it is, without append_frame, so the dispatcher has to deliver complete frames.
    // It lands behind whatever a handler has just appended.
    if (!reply.empty()) m_output.append(reply);
  }
}

// One function per request command that the dispatcher leaves to the
// connection: each answers at once, posts a record to pump queue 0, or acts
// without a reply. Commands without an entry (279, 290, 295 and unknown
// codes) are consumed silently.
struct UIRequestHandlers {
  using Handler = void (*)(CVmUIConnection&, const UI_MSG&);

  // Built once, on the first request that reaches it. Some commands share a handler, which then
  // reads msg.command() to tell them apart, so a new command needs an entry here and a check of
  // any handler it shares.
  static const std::unordered_map<int32_t, Handler>& table() {
    static const std::unordered_map<int32_t, Handler> handlers = {
        {UI_HELLO, &hello},
        {UI_BYE, &bye},
        {UI_ADD_TASK, &add_task},
        {UI_ADD_TELEPLAY_TASK, &add_teleplay_task},
        {UI_MODIFY_JSON, &add_teleplay_task},
        {UI_QUERY_TRACKER, &query_tracker},
        {UI_QUERY_PEER_INFO, &query_peer_info},
        {UI_GET_MAC, &get_mac},
        {UI_GET_PEER_ID, &get_peer_id},
        {UI_REPORT, &report},
        {UI_SET_TASK_PLAY_POS, &set_task_play_pos},
        {UI_GET_ACTIVE_SUB_TASK, &get_active_sub_task},
        {UI_SET_ACTIVE_SUB_TASK, &set_active_sub_task},
        {UI_BOOT_TASK, &boot_task},
        {UI_TASK_PLAY_STATE, &task_play_state},
        {UI_TASK_PLAY_STATE_2, &task_play_state},
        {UI_TASK_PLAY_STATE_3, &task_play_state},
        {UI_GET_NAT_TYPE, &get_nat_type},
        {UI_GET_DOWNLOAD_FLUX, &get_download_flux},
        {UI_LOG_MARK, &log_mark},
        {UI_ADD_LIVE_TASK, &add_live_task},
        {UI_GET_CHANNEL_UTC, &get_channel_utc},
        {UI_SET_CHANNEL_UTC, &set_channel_utc},
        {UI_ADD_VIRTUAL_TASK, &add_virtual_task},
        {UI_SET_NET_TYPE, &set_net_type},
        {UI_GET_DOWNLOAD_SUBPIECE_COUNT, &get_download_subpiece_count},
        {UI_GET_MP4_INFO, &get_mp4_info},
        {UI_SET_MP4_TIME_POS, &set_mp4_time_pos},
        {UI_GET_FLUX, &get_flux},
        {UI_ADD_SMALL_VIDEO_TASK, &add_small_video_task},
    };
    return handlers;
  }

  static void hello(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_HELLO);
    resp.set_serial_number(serial);
    auto* hello = resp.mutable_m_hello_resp();
    // Keeps only the low 32 bits of the clock, so the value wraps every 2^32 milliseconds, about
    // 49.7 days, and can be negative.
    hello->set_cur_lifetime(static_cast<int32_t>(now_ms()));
    hello->set_cur_tick(static_cast<int32_t>(now_ms()));
    c.append_reply(resp);
    localio::report_localio(kLocalIONewConnection, serial, -1);
    ui_connection_dump(kUiConnectionDumpLocalIO, "send HelloResp to UI|");
    log(kLogHello, "%1%|%2%|%3%|%4%", serial, msg.m_hello_msg().cur_tick(), hello->cur_tick(),
        hello->cur_lifetime());
  }

  // Modes 0 and 1 report system resources, and mode 1 also lowers the upload limit; other modes do
  // nothing. No reply is appended and the connection is not closed here.
  static void bye(CVmUIConnection&, const UI_MSG& msg) {
    const int32_t mode = msg.m_bye_mode().mode();
    if (mode == 0 || mode == 1) localio::report_system_resources(2);
    if (mode == 1) {
      report_set_version(4);
      // The configured value is multiplied by 1024 before it becomes the limit: a setting of 20
      // gives 20480.
      global_info().set_global_max_uprate(
          static_cast<uint32_t>(1024 * inactive_upload_speed()), CVpGlobalInfo::Keep::kOff);
    }
  }

  // The new task is described by its father hash, paths and url. The request's own hash_id goes
  // only to the log, not into the record.
  static void add_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& add = msg.m_add_task();
    auto r = std::make_unique<message::movie>();
    r->serial = c.routed_serial(serial);
    r->sub_index = add.sub_index();
    r->father_hash = CVmLProtocol::hash_from_bytes(add.father_hash_id());
    r->file_path = string_to_wstring(add.vmp_file_path());
    r->url = string_to_wstring(add.vmp_url());
    r->save_path = string_to_wstring(add.file_save_path());
    r->is_copyright = add.is_copyright();
    r->add_task_mode = add.add_task_mode();
    post(UI_ADD_TASK, std::move(r));
    // Reads from msg because the record has already been moved into the queue.
    log(kLogAddTask, "%1%", hash_of(msg).to_hex());
  }

  // Serves two commands. For UI_MODIFY_JSON the sub index, father hash and hash are left at the
  // record's defaults, and only the paths and the url are filled in.
  static void add_teleplay_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& add = msg.m_add_task();
    auto r = std::make_unique<message::teleplay>();
    r->serial = c.routed_serial(serial);
    if (msg.command() == UI_ADD_TELEPLAY_TASK) {
      r->sub_index = add.sub_index();
      r->father_hash = CVmLProtocol::hash_from_bytes(add.father_hash_id());
      r->hash = hash_of(msg);
    }
    r->xml_save_path = string_to_wstring(add.xml_save_path());
    r->file_path = string_to_wstring(add.vmp_file_path());
    r->url = string_to_wstring(add.vmp_url());
    r->save_path = string_to_wstring(add.file_save_path());
    // Posted under the command that came in, which lets the receiver of the record tell adding
    // from modifying.
    post(msg.command(), std::move(r));
  }

  // Answered on the spot by the connection itself; no record is posted.
  static void query_tracker(CVmUIConnection& c, const UI_MSG& msg) { c.answer_trackers(msg); }

  static void query_peer_info(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    auto r = std::make_unique<message::message_param>();
    r->hash = hash_of(msg);
    r->serial = c.routed_serial(serial);
    r->id = UI_QUERY_PEER_INFO;
    post(UI_QUERY_PEER_INFO, std::move(r));
  }

  static void get_mac(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_MAC);
    resp.set_serial_number(serial);
    const auto mac = global_info().mac_address();
    // The address goes out as raw bytes, not as text. The explicit size keeps zero bytes, which
    // would otherwise end the string early.
    resp.mutable_m_get_mac_resp()->set_mac(std::string(reinterpret_cast<const char*>(mac.data()), mac.size()));
    c.append_reply(resp);
  }

  static void get_peer_id(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_PEER_ID);
    resp.set_serial_number(serial);
    // Held in a local so that the bytes behind data() stay valid while the reply string is built
    // from them.
    const VM::peer id = global_info().GetGlobalPeerId();
    resp.mutable_m_get_peer_id_resp()->set_peer_id(
        std::string(reinterpret_cast<const char*>(id.data()), VM::peer::kSize));
    c.append_reply(resp);
  }

  // The text goes to the log and the dump only; the UI gets no answer.
  static void report(CVmUIConnection&, const UI_MSG& msg) {
    log(kLogReport, "%1%", msg.m_report_sth().report_data());
    ui_connection_dump(kUiConnectionDumpLocalIO, "report_sth_ui|content=%1%|",
                       msg.m_report_sth().report_data());
  }

  // Uses the general message_param record, so the meaning of its two values depends on the id:
  // value is the sub index and second_value the play position. No serial is set, unlike in
  // query_peer_info.
  static void set_task_play_pos(CVmUIConnection&, const UI_MSG& msg) {
    auto r = std::make_unique<message::message_param>();
    r->hash = hash_of(msg);
    r->id = UI_SET_TASK_PLAY_POS;
    r->value = msg.m_set_task_play_pos().sub_index();
    r->second_value = msg.m_set_task_play_pos().play_pos();
    post(UI_SET_TASK_PLAY_POS, std::move(r));
  }

  static void get_active_sub_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    auto r = std::make_unique<message::active_sub_task_hash>();
    r->id = UI_GET_ACTIVE_SUB_TASK;
    r->serial = c.routed_serial(serial);
    r->hash = hash_of(msg);
    post(UI_GET_ACTIVE_SUB_TASK, std::move(r));
  }

  // Shares its record type with get_active_sub_task, and the id tells the two apart. This one
  // fills in sub_hash and sets no serial.
  static void set_active_sub_task(CVmUIConnection&, const UI_MSG& msg) {
    auto r = std::make_unique<message::active_sub_task_hash>();
    r->id = UI_SET_ACTIVE_SUB_TASK;
    r->hash = hash_of(msg);
    r->sub_hash = CVmLProtocol::hash_from_bytes(msg.m_set_active_sub_task().avtive_sub_task_id());
    post(UI_SET_ACTIVE_SUB_TASK, std::move(r));
  }

  // As in add_task, the request's hash is logged but not put into the record.
  static void boot_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    auto r = std::make_unique<message::boot_task>();
    r->serial = c.routed_serial(serial);
    r->down_load_param = msg.m_boot_task().down_load_param();
    r->boot_task_param = string_to_wstring(msg.m_boot_task().boot_task_param());
    post(UI_BOOT_TASK, std::move(r));
    log(kLogBootTask, "%1%|%2%|%3%", hash_of(msg).to_hex(), msg.m_boot_task().boot_task_param(),
        msg.m_boot_task().down_load_param());
  }

  // Three commands arrive here and all are posted under UI_TASK_PLAY_STATE, so r->command is the
  // only place that still says which one it was.
  static void task_play_state(CVmUIConnection&, const UI_MSG& msg) {
    auto r = std::make_unique<message::taskplaystate>();
    r->command = msg.command();
    r->hash = hash_of(msg);
    post(UI_TASK_PLAY_STATE, std::move(r));
  }

  static void get_nat_type(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpLocalIO, "query NAT type: %1%|", now_ms());
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_NAT_TYPE);
    resp.set_serial_number(serial);
    resp.mutable_m_get_nat_type_resp()->set_nat_type(localio::nat_type());
    c.append_reply(resp);
  }

  static void get_download_flux(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpLocalIO, "query Download Flux: %1%|", now_ms());
    // Cut to 32 bits before the shift: whole MiB modulo 4096.
    const auto low = static_cast<uint32_t>(global_info().take_download_total(0));
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_DOWNLOAD_FLUX);
    resp.set_serial_number(serial);
    // A total of 5 GiB leaves 1 GiB in the low 32 bits, so the reply says 1024 rather than 5120.
    resp.mutable_m_get_download_flux_resp()->set_download_flux(static_cast<int32_t>(low >> 20));
    c.append_reply(resp);
  }

  // Writes the current time to the log as a marker; there is no reply and no record.
  static void log_mark(CVmUIConnection&, const UI_MSG&) { log(kLogMark, "%1%", now_ms()); }

  static void add_live_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& add = msg.m_add_live_task();
    ui_connection_dump(kUiConnectionDumpTask, "add live task|%1%|%2%|%3%|%4%|", add.live_task_url(),
                       add.file_save_path(), add.file_store_type(), add.available_memory());
    auto r = std::make_unique<message::live_task>();
    r->serial = c.routed_serial(serial);
    r->url = string_to_wstring(add.live_task_url());
    r->save_path = string_to_wstring(add.file_save_path());
    r->file_store_type = add.file_store_type();
    r->available_memory = add.available_memory();
    post(UI_ADD_LIVE_TASK, std::move(r));
  }

  static void get_channel_utc(CVmUIConnection&, const UI_MSG& msg) {
    ui_connection_dump(kUiConnectionDumpTask, "get channel utc|");
    auto r = std::make_unique<message::get_utc>();
    r->hash = hash_of(msg);
    post(UI_GET_CHANNEL_UTC, std::move(r));
  }

  static void set_channel_utc(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& set = msg.m_set_channel_utc();
    ui_connection_dump(kUiConnectionDumpTask, "set channel utc:|start=%1%|end=%2%|",
                       set.start_point_utc(), set.end_point_utc());
    auto r = std::make_unique<message::set_utc>();
    r->hash = hash_of(msg);
    r->serial = c.routed_serial(serial);
    r->end_point_utc = set.end_point_utc();
    r->start_point_utc = set.start_point_utc();
    post(UI_SET_CHANNEL_UTC, std::move(r));
  }

  static void add_virtual_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& add = msg.m_add_virtual_task();
    ui_connection_dump(kUiConnectionDumpTask, "add virtual task|%1%|%2%|%3%|", add.url(),
                       add.file_save_path(), add.ui_param());
    auto r = std::make_unique<message::virtual_task>();
    r->serial = c.routed_serial(serial);
    r->url = string_to_wstring(add.url());
    r->save_path = string_to_wstring(add.file_save_path());
    r->ui_param = add.ui_param();
    r->file_store_type = add.file_store_type();
    r->available_memory = add.available_memory();
    // Text that is not a full hex hash does not stop the task: the record is posted with the zero
    // hash.
    r->hash_have_preload = hash_from_hex_field(add.hash_have_preload());
    post(UI_ADD_VIRTUAL_TASK, std::move(r));
  }

  // Takes effect at once in the global info and the network status, and is also written to the
  // configuration. There is no reply and no record.
  static void set_net_type(CVmUIConnection&, const UI_MSG& msg) {
    const int32_t type = msg.m_set_net_type().net_type();
    log(kUiConnectionLogGlobeParam, "0|%1%|%2%", -1, type);
    global_info().set_net_type(static_cast<uint32_t>(type));
    localio::set_network_status(type);
    config_set_int(config_item::kRecordMobileNetType, type);
  }

  static void get_download_subpiece_count(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpTask, "get download subpiece count|");
    auto r = std::make_unique<message::get_download_subpiece_count>();
    r->hash = hash_of(msg);
    r->serial = c.routed_serial(serial);
    post(UI_GET_DOWNLOAD_SUBPIECE_COUNT, std::move(r));
  }

  // Passes on both a time and an offset as received. Which of them counts is not decided here.
  static void get_mp4_info(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpTask, "query mp4 decode info|");
    auto r = std::make_unique<message::get_mp4_info>();
    r->hash = hash_of(msg);
    r->index = msg.m_mp4_info().file_index();
    r->time = msg.m_mp4_info().q_time();
    r->offset = msg.m_mp4_info().q_offset();
    r->serial = c.routed_serial(serial);
    post(UI_GET_MP4_INFO, std::move(r));
  }

  static void set_mp4_time_pos(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpTask, "set mp4 download pos by time|");
    auto r = std::make_unique<message::set_mp4_download_pos>();
    r->hash = hash_of(msg);
    r->file_index = msg.m_set_mp4_time_pos().file_index();
    r->q_time = msg.m_set_mp4_time_pos().q_time();
    r->serial = c.routed_serial(serial);
    post(UI_SET_MP4_TIME_POS, std::move(r));
  }

  static void get_flux(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    ui_connection_dump(kUiConnectionDumpLocalIO, "query Download&Upload Flux: %1%|", now_ms());
    // Shifts before cutting to 32 bits, the reverse of get_download_flux, so the count does not
    // wrap at 4096 MiB: a total of 5 GiB gives 5120 here.
    const auto down = static_cast<int32_t>(static_cast<uint32_t>(global_info().take_download_total(0) >> 20));
    const auto up = static_cast<int32_t>(static_cast<uint32_t>(global_info().take_upload_total(0) >> 20));
    UI_MSG_RESP resp;
    resp.set_command(UI_RESP_FLUX);
    resp.set_serial_number(serial);
    resp.mutable_m_get_flux_resp()->set_download_flux(down);
    resp.mutable_m_get_flux_resp()->set_up_flux(up);
    c.append_reply(resp);
    log(kLogFlux, "%1%|%2%", down, up);
  }

  static void add_small_video_task(CVmUIConnection& c, const UI_MSG& msg) {
    const int32_t serial = msg.serial_number();
    const auto& add = msg.m_add_small_video_task();
    ui_connection_dump(kUiConnectionDumpTask,
                       "add http task|media_name = %1%|infohash = %2%|task_size = %3%|",
                       add.media_name(), msg.hash_id(), add.task_size());
    auto r = std::make_unique<message::small_video_task>();
    r->is_http_task = add.is_http_task();
    r->serial = c.routed_serial(serial);
    r->task_size = add.task_size();
    // For this command hash_id is hex text, which is also why the dump above prints it directly.
    // Reading it with hash_of would treat the digits themselves as hash bytes.
    r->hash = hash_from_hex_field(msg.hash_id());
    r->media_name = string_to_wstring(add.media_name());
    post(UI_ADD_SMALL_VIDEO_TASK, std::move(r));
  }
};

// Finding no entry is not an error: the request is already out of the buffer and 0 is returned
// either way.
int32_t CVmUIConnection::handle_request(const UI_MSG& msg) {
  const auto& handlers = UIRequestHandlers::table();
  if (const auto it = handlers.find(msg.command()); it != handlers.end()) it->second(*this, msg);
  return 0;
}

// Queries the trackers of one task and replies in a single frame: the message holds the hash and
// the count, and one record per tracker follows as extra bytes.
void CVmUIConnection::answer_trackers(const UI_MSG& msg) {
  const VM::peer hash = hash_of(msg);
  localio::tracker_entry entries[kTrackerCapacity];
  const int32_t n = localio::task_tracker_query(hash.data(), entries, kTrackerCapacity);
  // A failed query (no task-tracker stub) answers an empty list.
  const size_t count = n > 0 ? std::min(static_cast<size_t>(n), kTrackerCapacity) : 0;
  // Indexed by the entry's state, so the order must match the values 0 to 3.
  static const char* const kStates[] = {"wait", "connect", "request", "response"};
  std::string extra;
  // Runs over the clamped count, so a result of 12 would still read only the 10 entries that
  // exist, and a result of -1 reads none.
  for (size_t i = 0; i < count; ++i) {
    const auto& e = entries[i];
    // The range check comes before the lookup, so a state such as 4 or -1 gives "unknown" and
    // never indexes outside the table.
    const char* state = (e.state >= 0 && e.state <= 3) ? kStates[e.state] : "unknown";
    reply_record::append_tracker_info(extra, e.retry, e.next_time, ip_to_string(e.ip), state);
  }
  UI_MSG_RESP resp;
  resp.set_command(UI_RESP_TRACKER);
  resp.set_serial_number(msg.serial_number());
  resp.set_hash_id(std::string(reinterpret_cast<const char*>(hash.data()), VM::peer::kSize));
  // Must equal the number of records appended to extra, so it uses the clamped count and not the
  // raw query result.
  resp.mutable_m_query_tracker_resp()->set_tracker_num(static_cast<int32_t>(count));
  append_reply(resp, extra);
}
