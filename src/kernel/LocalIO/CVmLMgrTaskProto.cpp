/*
 * Checks a task management request and passes it to the pump as a record. The code decides
 * everything: out-of-range codes end early, 0 asks for an enumeration and takes its own path with
 * extra reporting, and 1 to 10 act on the task named by the hash. Handling is finished once the
 * record is posted, so the return value 0 says nothing about the outcome.
 */
#include "kernel/LocalIO/CVmLMgrTaskProto.h"

#include <memory>

#include "VM/VmCommands.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "kernel/LocalIO/VmLocalIOServices.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogManage = 166;
constexpr int kLogEnumerate = 164;
constexpr int32_t kEnumProbe = 57;
constexpr int32_t kEnumPostProbe = 60;
constexpr int32_t kLocalIOEnumRequest = 2;
} // namespace

int32_t CVmLMgrTaskProto::process(std::string& request, std::string&, int32_t connection_id,
                                  int32_t message_length) {
  const PBSocketInterface::UI_MSG msg = parse_request(request, message_length);
  const auto& manage = msg.m_manage_task();
  const int32_t code = manage.manage_code();
  const VM::peer hash = hash_from_bytes(msg.hash_id());
  if (code >= 1 && code <= 10 && log_enabled(kLogManage))
    log_write(kLogManage,
              VM::format("%1%|%2%|%3%|%4%", code, msg.serial_number(), hash.to_hex(), manage.cur_tick()));
  // Comes before the route is requested, so a dropped code does not claim one.
  if (code < 0 || code > 10) return 0;

  auto record = std::make_unique<message::manage_task_param>();
  record->connection_id = connection_id;
  record->code = code;
  record->serial = CVmUIReplyRoutes::route(connection_id, msg.serial_number());
  if (code == 0) {
    // Lives until the return, so it spans the report, the log and the posting, while post_probe
    // below spans the posting alone.
    CVmScopedElapsed probe(kEnumProbe, 0);
    // Reports the client's own serial number, not the routed one stored in the record.
    localio::report_localio(kLocalIOEnumRequest, msg.serial_number(), -1);
    if (log_enabled(kLogEnumerate))
      log_write(kLogEnumerate, VM::format("%1%|%2%", msg.serial_number(), manage.cur_tick()));
    CVmScopedElapsed post_probe(kEnumPostProbe, 0);
    post_record(CVmMessagePump::kUIRequests, UI_MANAGE_TASK, std::move(record));
    return 0;
  }
  record->hash = hash;
  // For the other codes a value sent by the client is ignored: code 5 with value 99 is posted with
  // the record's default.
  if (code == 6 || code == 7 || code == 8 || code == 10) record->value = manage.value();
  post_record(CVmMessagePump::kUIRequests, UI_MANAGE_TASK, std::move(record));
  return 0;
}
