/*
 * Answers a read of one global parameter within the same call. The parameter number selects a
 * getter, the result is widened or reinterpreted as int32_t, and one response frame carrying the
 * request's serial number is appended to the reply. Nothing goes to the pump, so the serial needs
 * no reply route.
 */
#include "kernel/LocalIO/CVmLGetGlobelProto.h"

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmLocalIOServices.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogGlobeParam = 169;
} // namespace

int32_t CVmLGetGlobelProto::process(std::string& request, std::string& reply, int32_t,
                                    int32_t message_length) {
  const PBSocketInterface::UI_MSG msg = parse_request(request, message_length);
  const int32_t param = msg.m_get_globe_param().globe_param();
  PBSocketInterface::UI_MSG_RESP resp;
  resp.set_command(UI_RESP_GLOBE_PARAM);
  resp.set_serial_number(msg.serial_number());

  CVpGlobalInfo& info = global_info();
  int32_t value = 0;
  // Kept apart from value because 0 is a legitimate answer; an unknown parameter is shown by
  // leaving the response field out.
  bool known = true;
  switch (param) {
  case 0: value = localio::nat_type(); break;
  case 1: value = static_cast<int32_t>(info.local_ip()); break;
  case 2: value = static_cast<int32_t>(info.globe_param_2()); break;
  case 3: value = static_cast<int32_t>(info.total_peers()); break;
  case 4: value = static_cast<int32_t>(info.upload_rate()); break;
  case 5: value = static_cast<int32_t>(info.download_rate()); break;
  // No conversion to host order: the stored port is passed on as it is, and a client has to swap
  // the bytes itself.
  case 6: value = static_cast<int32_t>(static_cast<uint32_t>(info.web_server_port())); break;
  case 7: value = static_cast<int32_t>(static_cast<uint32_t>(info.udp_port())); break;
  default: known = false; break;
  }
  if (known) {
    auto* r = resp.mutable_m_get_globe_param_resp();
    r->set_globe_param(param);
    r->set_value(value);
  }
  // An unknown parameter is logged too, with value 0.
  if (log_enabled(kLogGlobeParam)) log_write(kLogGlobeParam, VM::format("1|%1%|%2%", param, value));
  VM::append_frame(reply, resp.SerializePartialAsString());
  return 0;
}
