/*
 * Turns the bytes a player sends into requests and writes the answers back as frames. process()
 * first parses the frames in m_input, then takes a result from the message pump. Reads, subpiece
 * counts, reports and user actions are handled on the spot; the file size, bitfield, key data and
 * position requests become records posted to the pump's player request queue. Their results come
 * back through the player result queue under the same ids, and answer_results() turns them into
 * frames in m_output.
 */
#include "kernel/LocalIO/CVmPlayerConnection.h"

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmWrapConnection.h"
#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmMessages.h"
#include "foundation/VmFormat.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpTask = 8;
constexpr int kDumpPlayer = 14;

// The request's hash; a hash_id of any other size than 20 names no task.
VM::peer player_connection_hash_of(const PBSocketInterface::PLAYER_MSG& msg) {
  // The size is checked first because the constructor below is given kSize as the length, whatever
  // the string really holds.
  if (msg.hash_id().size() != VM::peer::kSize) return VM::peer();
  return VM::peer(msg.hash_id().data(), VM::peer::kSize);
}

std::wstring file_name_of(const PBSocketInterface::PLAYER_MSG& msg) {
  return string_to_wstring(msg.file_name());
}

// Fills the two fields shared by the queued requests. Record must derive from message::record,
// since post_record() takes it as one, and answer_results() casts to the same type under the same
// id.
template <class Record>
std::unique_ptr<Record> request_record(const PBSocketInterface::PLAYER_MSG& msg) {
  auto record = std::make_unique<Record>();
  record->hash = player_connection_hash_of(msg);
  record->file_name = file_name_of(msg);
  return record;
}
} // namespace

// The factory builds a new connection on each call, so no two share a data buffer.
void CVmPlayerConnection::install() {
  CVmWrapConnection::set_player_factory([] { return std::make_unique<CVmPlayerConnection>(); });
}

// Allocates the read buffer once and leaves an existing one alone, so read_buffer() can call this
// again before every read.
void CVmPlayerConnection::on_start(int32_t) {
  if (m_data_buffer.empty()) m_data_buffer.assign(kDataBufferBytes, 0);
}

int32_t CVmPlayerConnection::process() {
  // A refused frame ends the pass here, before a result is taken: one already waiting stays in the
  // pump's queue.
  if (parse_frames() < 0) return -1;
  if (answer_results() < 0) return -1;
  return 0;
}

// Handles every complete frame in m_input and keeps an incomplete tail for the next call. A
// message equal to the one just before it is skipped: A, A, B, A in one call is handled as A, B,
// A. The memory of the previous message is local, so a repeat arriving in a later call is handled
// again.
int32_t CVmPlayerConnection::parse_frames() {
  std::string previous;
  bool have_previous = false;
  for (;;) {
    VM::FrameView frame;
    const VM::FrameStatus status = VM::next_frame(m_input, frame);
    if (status == VM::FrameStatus::kIncomplete) return 0;
    if (status != VM::FrameStatus::kComplete) {
      // Bytes that cannot be a frame (a length below 4 or past the cap, a
      // message longer than its frame) leave no way to find the next frame:
      // read on, the player's bytes would be taken for frames at random
      // places, and an oversized length would be held whole. The input is
      // dropped and the connection closed.
      if (dump_enabled(kDumpTask))
        dump_write(kDumpTask, VM::format("player frame refused|length=%1%|", frame.length));
      m_input.clear();
      return -1;
    }
    // Copied because the bytes are erased from m_input below, while the message is still needed
    // for comparison with the next one.
    const std::string message(frame.message);
    if (!have_previous || message != previous) {
      PBSocketInterface::PLAYER_MSG msg;
      msg.ParsePartialFromArray(message.data(), static_cast<int>(message.size()));
      handle_message(msg);
    }
    // Skipped repeats are erased too; otherwise the loop would find the same frame again and never
    // end.
    m_input.erase(0, frame.size);
    previous = message;
    have_previous = true;
  }
}

// Answers made on the spot are appended while parsing, so they can overtake queued ones: a file
// size request followed by a read in the same input gets the read's answer first. The result is 0
// for every command, so a failed request does not close the connection.
int32_t CVmPlayerConnection::handle_message(const PBSocketInterface::PLAYER_MSG& msg) {
  switch (msg.command()) {
  case PLAYER_READ_BUFFER:
    read_buffer(msg);
    break;
  case PLAYER_GET_FILE_SIZE:
    post_record(CVmMessagePump::kPlayerRequests, PLAYER_GET_FILE_SIZE,
                request_record<message::getfilesize>(msg));
    break;
  case PLAYER_GET_FILE_BITFIELD:
    post_record(CVmMessagePump::kPlayerRequests, PLAYER_GET_FILE_BITFIELD,
                request_record<message::getbitfield>(msg));
    break;
  case PLAYER_SET_KEY_DATA: {
    auto record = request_record<message::setkeydata>(msg);
    record->pos = msg.m_set_key_data_info().pos();
    record->len = msg.m_set_key_data_info().len();
    post_record(CVmMessagePump::kPlayerRequests, PLAYER_SET_KEY_DATA, std::move(record));
    break;
  }
  // answer_results() has no case for this id, so the player gets no reply to it.
  case PLAYER_SET_POSITION: {
    auto record = request_record<message::setposition>(msg);
    record->offset = msg.m_set_position().offset();
    post_record(CVmMessagePump::kPlayerRequests, PLAYER_SET_POSITION, std::move(record));
    break;
  }
  // Here the file_name field carries the text of the report itself.
  case PLAYER_REPORT:
    report_record(msg.file_name().c_str());
    if (log_enabled(705)) log_write(705, VM::format("%1%", msg.file_name()));
    break;
  case PLAYER_GET_DOWNLOADED_SUBPIECES_BY_OFFSET:
    get_download_subpiece_by_offset(msg);
    break;
  case PLAYER_REPORT_USER_ACTIONS:
    record_user_actions(msg);
    break;
  default: // 769 (consumed by the wrap connection), 771 and unknown commands
    break;
  }
  return 0;
}

void CVmPlayerConnection::append_answer(const PBSocketInterface::PLAYER_MSG_RESP& resp,
                                        const uint8_t* extra, int32_t extra_length) {
  // The partial form serializes even when required fields are unset.
  const std::string message = resp.SerializePartialAsString();
  VM::append_frame(m_output, message.data(), static_cast<int32_t>(message.size()), extra,
                   extra_length);
}

void CVmPlayerConnection::read_buffer(const PBSocketInterface::PLAYER_MSG& msg) {
  const VM::peer hash = player_connection_hash_of(msg);
  const int64_t offset = msg.m_read_buffer().offset();
  const int32_t len = msg.m_read_buffer().len();
  if (dump_enabled(kDumpTask))
    dump_write(kDumpTask, VM::format("read_buffer_begin|hash=%1%|offset=%2%|", hash.to_hex(), offset));
  on_start(0);
  PBSocketInterface::PLAYER_MSG_RESP resp;
  resp.set_command(PLAYER_RESP_READ_BUFFER);
  // The id is echoed exactly as sent, even when its size is wrong and the lookup uses an empty
  // hash.
  resp.set_hash_id(msg.hash_id());
  // The answer starts out as a failed read, length 0; only a successful read replaces the length.
  resp.mutable_m_read_buffer_resp()->set_len(0);
  resp.mutable_m_read_buffer_resp()->set_offset(offset);
  int r = -1;
  // A length the buffer cannot hold (or a negative one) is answered as a
  // failed read instead of reading past the buffer.
  if (len > 0 && len <= kDataBufferBytes && offset >= 0)
    r = web_server_services().task_read_buffer(hash, file_name_of(msg),
                                               static_cast<uint64_t>(offset),
                                               static_cast<uint32_t>(len),
                                               msg.m_read_buffer().situation(),
                                               m_data_buffer.data());
  // Only -1 counts as failure, including the case where the checks above kept the read from being
  // tried, such as a len of 0.
  if (r == -1) {
    if (dump_enabled(kDumpTask)) dump_write(kDumpTask, "read_buffer_fail|");
  } else {
    if (dump_enabled(kDumpTask)) dump_write(kDumpTask, "read_buffer_suc|");
    resp.mutable_m_read_buffer_resp()->set_len(len);
  }
  // The byte count comes from the answer, so the announced length and the attached data agree: a
  // good read of 4096 sends 4096 bytes, a failed one sends none.
  append_answer(resp, m_data_buffer.data(), resp.m_read_buffer_resp().len());
  if (dump_enabled(kDumpTask)) dump_write(kDumpTask, "read_buffer_end|");
}

void CVmPlayerConnection::get_download_subpiece_by_offset(const PBSocketInterface::PLAYER_MSG& msg) {
  if (dump_enabled(kDumpTask))
    dump_write(kDumpTask, "read_buffer idx info[get_download_subpiece_by_offset]|");
  // Both counts stay -1 when the range is refused, and the answer is sent all the same.
  int32_t total = -1;
  int32_t downloaded = -1;
  const int64_t offset = msg.m_get_downloaded_subpieces_by_offset().offset();
  const int32_t len = msg.m_get_downloaded_subpieces_by_offset().len();
  // Checked before the casts: an offset of -1 would become 18446744073709551615 as unsigned.
  if (offset >= 0 && len >= 0)
    web_server_services().task_get_downloaded_subpieces_by_offset(
        player_connection_hash_of(msg), file_name_of(msg), static_cast<uint64_t>(offset),
        static_cast<uint32_t>(len), total, downloaded);
  PBSocketInterface::PLAYER_MSG_RESP resp;
  resp.set_command(PLAYER_RESP_DOWNLOADED_SUBPIECES);
  resp.set_hash_id(msg.hash_id());
  resp.mutable_m_get_downloaded_subpieces_resp()->set_total(total);
  resp.mutable_m_get_downloaded_subpieces_resp()->set_downloaded(downloaded);
  if (dump_enabled(kDumpTask))
    dump_write(kDumpTask, VM::format("get_download_subpiece_by_offset|offset=%1%|total=%2%|dld=%3%|",
                                     offset, total, downloaded));
  append_answer(resp, nullptr, 0);
}

// Only writes the action to the dump and the log, each under its own switch; no answer is
// appended.
void CVmPlayerConnection::record_user_actions(const PBSocketInterface::PLAYER_MSG& msg) {
  const auto& actions = msg.m_report_user_actions();
  const std::string hash = player_connection_hash_of(msg).to_hex();
  if (dump_enabled(kDumpPlayer))
    dump_write(kDumpPlayer,
               VM::format("record_user_actions|infohash=%1%|\t\t\t\taction_type=%2%|from_pos=%3%|"
                          "to_pos=%4%|",
                          hash, actions.action_type(), actions.from_pos(), actions.to_pos()));
  if (log_enabled(104))
    log_write(104, VM::format("%1%|%2%|%3%|%4%", hash, actions.action_type(), actions.from_pos(),
                              actions.to_pos()));
}

// Takes at most one result per call, so three waiting results need three passes. An empty queue is
// not an error.
int32_t CVmPlayerConnection::answer_results() {
  CVmMessagePump::Message message{-1, nullptr};
  if (take_from_message_pump(CVmMessagePump::kPlayerResults, message) != 0) return 0;
  PBSocketInterface::PLAYER_MSG_RESP resp;
  switch (message.first) {
  case PLAYER_GET_FILE_SIZE:
    if (auto* r = message::record_cast<message::getfilesize>(message.second)) {
      resp.set_command(PLAYER_RESP_FILE_SIZE);
      resp.set_hash_id(std::string(reinterpret_cast<const char*>(r->hash.data()), VM::peer::kSize));
      resp.mutable_m_get_file_size_resp()->set_file_size(r->file_size);
      if (dump_enabled(kDumpPlayer))
        dump_write(kDumpPlayer, VM::format("get_msg_from_queue|file_size=%1%|", r->file_size));
    }
    break;
  case PLAYER_GET_FILE_BITFIELD:
    if (auto* r = message::record_cast<message::getbitfield>(message.second)) {
      resp.set_command(PLAYER_RESP_FILE_BITFIELD);
      auto* out = resp.mutable_m_get_file_bitfield_resp();
      out->set_count(r->count);
      out->set_pl(r->pl);
      out->set_headoff(r->headoff);
      out->set_tailoff(r->tailoff);
      resp.set_hash_id(std::string(reinterpret_cast<const char*>(r->hash.data()), VM::peer::kSize));
    }
    break;
  case PLAYER_SET_KEY_DATA:
    if (auto* r = message::record_cast<message::setkeydata>(message.second)) {
      resp.set_command(PLAYER_RESP_SET_KEY_DATA);
      resp.set_hash_id(std::string(reinterpret_cast<const char*>(r->hash.data()), VM::peer::kSize));
      resp.mutable_m_set_key_data_resp()->set_begin(r->begin);
      resp.mutable_m_set_key_data_resp()->set_end(r->end);
    }
    break;
  default:
    break;
  }
  // The taken record is ours to free, whether or not its id was known. The answer already holds
  // copies of its fields.
  message::release(message.second);
  // The command is set only when the id was known and the cast succeeded, so it tells whether
  // there is anything to send.
  if (resp.has_command()) append_answer(resp, nullptr, 0);
  return 0;
}
