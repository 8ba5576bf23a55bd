#include "kernel/Task/CVmJsonSubTask.h"

#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/common/VmUtf.h"
#include "plugin/Dump/VmLog.h"

CVmJsonSubTask::CVmJsonSubTask(const std::wstring& father_key, std::wstring version)
    : m_version(std::move(version)), m_father_id(peer_from_text(wstring_to_string(father_key))) {}

int32_t CVmJsonSubTask::on_file(std::wstring& path, const char* data, int32_t length) {
  if (m_done)
    return 0;
  // Shorter than its own 40-byte checksum: nothing to check, nothing to write.
  if (!data || length <= 40 || !seed_file_check(data, static_cast<size_t>(length))) {
    if (log_enabled(451))
      log_write(451, "json check fail");
    return -1;
  }
  path += L".json";
  if (int32_t e = write_seed_file(path, data, static_cast<size_t>(length) - 40); e != 0)
    return e;
  write_seed_file(path + L"_backup", data, static_cast<size_t>(length));
  m_done = true;
  if (m_stored_path.empty())
    m_stored_path = path;
  return 0;
}
