/*
 * Applies one global parameter from the request straight to the process-wide settings. The value
 * arrives signed and is handed on mostly as unsigned, without a range check here. An unknown
 * parameter is logged like the others and changes nothing.
 */
#include "kernel/LocalIO/CVmLSetGlobelProto.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmLocalIOServices.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLSetGlobelProtoLogGlobeParam = 169;
} // namespace

int32_t CVmLSetGlobelProto::process(std::string& request, std::string&, int32_t,
                                    int32_t message_length) {
  const PBSocketInterface::UI_MSG msg = parse_request(request, message_length);
  const auto& set = msg.m_set_globe_param();
  const int32_t param = set.globe_param();
  const int32_t value = set.value();
  if (log_enabled(kLSetGlobelProtoLogGlobeParam))
    log_write(kLSetGlobelProtoLogGlobeParam, VM::format("0|%1%|%2%", param, value));
  CVpGlobalInfo& info = global_info();
  // A negative value wraps around: -1 becomes 4294967295.
  const auto uvalue = static_cast<uint32_t>(value);
  switch (param) {
  case 0: info.set_artificial_download_limit(uvalue, set.limit_speed_type()); break;
  case 1: info.set_global_max_uprate(uvalue, CVpGlobalInfo::Keep::kOff); break;
  // Only the low 16 bits count, so 70000 sets port 4464.
  case 2: info.set_listen_port(static_cast<uint16_t>(uvalue & 0xffff)); break;
  case 3: info.set_max_task_peers(uvalue); break;
  case 4: info.set_min_new_links(uvalue); break;
  case 5: info.set_auto_start_tasks(value != 0); break;
  case 6: info.set_max_download_tasks(uvalue); break;
  case 7:
    info.set_local_ip(uvalue);
    // Follows set_local_ip so that the network type reported is the one read after the address
    // changed.
    localio::set_network_status(static_cast<int32_t>(info.net_type()));
    break;
  default: break;
  }
  return 0;
}
