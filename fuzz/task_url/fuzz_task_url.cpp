// Parses arbitrary bytes (UTF-8, decoded as the kernel decodes the
// application's texts) as a task URL through every entry point. A URL that
// does not describe a task is refused with CVmExpBadurl and one longer than
// the parser's buffer with exp_bufferoverflow, by design; any other
// exception, crash or undefined behaviour is a finding.

#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "kernel/Task/VmTaskUrl.h"
#include "foundation/VmUtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring url =
      string_to_wstring(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    url_def::CVmUrlField fields;
    url_parser(url, fields);
    url_def::CVmTaskParam param;
    parse_task_param(url, param);
    url_def::CVmVirtualTaskParam copy(param);
    url_def::CVmVirtualTaskParam moved;
    to_virtual_task_param(param, moved);
    if (!moved.is_valid()) std::abort(); // to_virtual_task_param answers true only when valid
  } catch (const CVmExpBadurl&) {
  } catch (const exp_bufferoverflow&) {
  }

  url_def::st_live_task live;
  parse_live_task_url(url, live);
  url_def::boot_task_desc boot;
  parse_boot_task_url(url, true, boot);
  parse_boot_task_url(url, false, boot);
  std::wstring mid;
  std::list<std::wstring> pids;
  parse_mid_and_pids(url, mid, pids);
  has_name_and_size(url);
  return 0;
}
