/*
 * Holds, for the whole process, which file of which task is current and the latest position
 * request, all behind one mutex. A stored request raises a flag that is polled and then lowered
 * when the request is taken. Positions themselves are set through the task, found by the stored
 * hash.
 */
#include "kernel/fcb/CVmFilePlayingInfo.h"

#include "kernel/fcb/CVmFileFragment.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmTaskCalls.h"

namespace {
// Cuts at the first occurrence of the suffix, wherever it stands; a name without it comes back
// whole.
std::wstring cut_suffix(const std::wstring& name) {
  const size_t at = name.find(FileSystem::kWorkSuffix);
  return at == std::wstring::npos ? name : name.substr(0, at);
}
} // namespace

CVmFilePlayingInfo& CVmFilePlayingInfo::instance() {
  static CVmFilePlayingInfo* info = [] {
    auto* made = new CVmFilePlayingInfo();  // lives until the process ends
    FileSystem::dump20("|CVmFilePlayingInfo new|instance=%1%|",
                       reinterpret_cast<uintptr_t>(made));
    return made;
  }();
  return *info;
}

void CVmFilePlayingInfo::store_request(const download_posistion_info& request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_request = request;
  m_new_position = true;
}

CVmFilePlayingInfo::download_posistion_info CVmFilePlayingInfo::take_request() {
  // Flag and request change under one lock, so a request stored meanwhile raises the flag again
  // and is not lost.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_new_position = false;
  return m_request;
}

bool CVmFilePlayingInfo::is_new_set_download_position() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_new_position;
}

void CVmFilePlayingInfo::set_new_download_position(bool flag) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_new_position = flag;
}

bool CVmFilePlayingInfo::names_file(const VM::peer& hash, const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The stored name has no suffix, so only a name still carrying it matches.
  return name == m_file_name + FileSystem::kWorkSuffix && hash == m_hash;
}

int32_t CVmFilePlayingInfo::point_at_file(const std::wstring& name, const VM::peer& hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_file_name = cut_suffix(name);
  m_hash = hash;
  return 0;
}

int32_t CVmFilePlayingInfo::set_download_position(uint64_t offset, std::wstring& name, int64_t) {
  VM::peer hash;
  {
    // The hash is copied so that the non-recursive mutex is not held during the task call.
    std::lock_guard<std::mutex> lock(m_mutex);
    hash = m_hash;
  }
  if (task_set_position(hash, offset, name) == -1) return -1;
  name = cut_suffix(name);
  return 0;
}

void CVmFilePlayingInfo::clear_for(const VM::peer& hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hash != hash) return;
  FileSystem::dump20("|CVmFilePlayingInfo delete |hash=%1%|instance=%2%|", hash.to_hex(),
                     reinterpret_cast<uintptr_t>(this));
  m_file_name.clear();
  m_hash = VM::peer();
  // Raised so that whoever polls the flag takes the emptied request in place of the old one.
  m_new_position = true;
  m_request = download_posistion_info();
}
