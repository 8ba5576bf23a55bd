/*
 * Turns task queries into records on pump queue 0 and returns without writing a reply. The command
 * picks the record's form: list queries carry a map of hashes cut from the bytes behind the
 * message, single-task queries carry one hash from the message itself. The request's serial is
 * exchanged for a routed one first, so that the later result can be matched to this connection.
 */
#include "kernel/LocalIO/CVmLGetInfoProto.h"

#include <memory>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kLGetInfoProtoDumpLocalIO = 14;

// The text is formatted only when the dump is enabled, which keeps the disabled case cheap.
void l_get_info_proto_dump(const char* format, int64_t value) {
  if (dump_enabled(kLGetInfoProtoDumpLocalIO))
    dump_write(kLGetInfoProtoDumpLocalIO, VM::format(format, value));
}
} // namespace

int32_t CVmLGetInfoProto::process(std::string& request, std::string&, int32_t connection_id,
                                  int32_t message_length) {
  const PBSocketInterface::UI_MSG msg = parse_request(request, message_length);
  const int32_t command = msg.command();
  // The result finds its way back to this connection by this serial.
  const int32_t serial = CVmUIReplyRoutes::route(connection_id, msg.serial_number());
  switch (command) {
  case UI_QUERY_TASK_INFO:
  case UI_QUERY_SUBFILE_INFO_ALL:
  case UI_QUERY_TASK_SIMPLE_INFO: {
    if (command == UI_QUERY_TASK_INFO)
      l_get_info_proto_dump("process_msg_query_task_info : %1%|", now_ms());
    else if (command == UI_QUERY_SUBFILE_INFO_ALL)
      l_get_info_proto_dump("process_msg_query_subfile_info_all : %1%|", now_ms());
    else
      l_get_info_proto_dump("process_msg_query_task_simple_info : %1%|", now_ms());

    auto record = std::make_unique<message::query_task_info>();
    record->id = command;
    record->serial = serial;
    // Only the extra bytes remain; the count is read from m_query_task_info
    // for all three commands, and never more hashes than arrived.
    const size_t m = message_length < 0 ? 0 : static_cast<size_t>(message_length);
    // A view into the request, not a copy, so the request must stay unchanged until the loop is
    // done. A message that fills the whole request gives an empty view.
    const std::string_view extra =
        m < request.size() ? std::string_view(request).substr(m) : std::string_view();
    const int32_t task_num = msg.m_query_task_info().task_num();
    // A negative count becomes 0 here; cast straight to size_t it would turn into a huge number.
    // With no hashes the map stays empty, which asks for all tasks.
    size_t count = task_num > 0 ? static_cast<size_t>(task_num) : 0;
    // The division rounds down, so a partial hash at the end is ignored: a count of 3 with 50
    // extra bytes gives 2 hashes.
    count = std::min(count, extra.size() / VM::peer::kSize);
    for (size_t i = 0; i < count; ++i) {
      const VM::peer hash(extra.data() + i * VM::peer::kSize, VM::peer::kSize);
      // A hash listed twice ends up as one entry, so the map can be smaller than count.
      record->tasks.try_emplace(hash);
    }
    post_record(CVmMessagePump::kUIRequests, command, std::move(record));
    return 0;
  }
  case UI_QUERY_TASK_DETAIL:
  case UI_QUERY_SUBFILE_INFO: {
    if (command == UI_QUERY_TASK_DETAIL)
      l_get_info_proto_dump("process_msg_query_task_detail_info : %1%|", now_ms());
    auto record = std::make_unique<message::message_param>();
    record->hash = hash_from_bytes(msg.hash_id());
    record->id = command;
    record->serial = serial;
    // Allocated for these two commands only; the play position record below goes out with info
    // null.
    record->info = std::make_unique<task::task_info>();
    post_record(CVmMessagePump::kUIRequests, command, std::move(record));
    return 0;
  }
  case UI_GET_TASK_PLAY_POS: {
    auto record = std::make_unique<message::message_param>();
    record->hash = hash_from_bytes(msg.hash_id());
    record->id = command;
    record->serial = serial;
    post_record(CVmMessagePump::kUIRequests, command, std::move(record));
    return 0;
  }
  // The dispatcher registers this handler for the six codes above only, so requests coming through
  // it do not get here.
  default:
    return 0;
  }
}
