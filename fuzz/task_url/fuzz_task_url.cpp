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
#include "kernel/common/VmUtf.h"

namespace {

// Known finding (NOTES.md): "sz" items whose sum passes the int64 range
// overflow the signed total. True for such a field, so the run can go on.
bool sizes_overflow(const std::wstring& sz) {
  uint64_t total = 0;
  uint64_t item = 0;
  for (wchar_t ch : sz + L",") {
    if (ch == L',') {
      if (item > static_cast<uint64_t>(INT64_MAX) || total > static_cast<uint64_t>(INT64_MAX) - item)
        return true;
      total += item;
      item = 0;
    } else if (ch >= L'0' && ch <= L'9') {
      if (item > (UINT64_MAX - 9) / 10) return true;
      item = item * 10 + static_cast<uint64_t>(ch - L'0');
    }
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring url =
      string_to_wstring(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    url_def::CVmUrlField fields;
    url_parser(url, fields);
    if (sizes_overflow(fields.sz)) return 0;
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
  // Known finding (NOTES.md): a URL of another type than 0 without "m=" reads
  // past its empty media id when metadata is wanted. Skipped until mended.
  bool empty_mid_with_metadata = false;
  try {
    url_def::CVmUrlField fields;
    url_parser(url, fields);
    empty_mid_with_metadata = fields.vt != L"0" && fields.m.empty();
  } catch (const exp_bufferoverflow&) {
  }
  if (!empty_mid_with_metadata) parse_boot_task_url(url, true, boot);
  parse_boot_task_url(url, false, boot);
  std::wstring mid;
  std::list<std::wstring> pids;
  parse_mid_and_pids(url, mid, pids);
  has_name_and_size(url);
  return 0;
}
