/*
 * Translates the web server's requests into calls on the task and file system entry points of the
 * same names, converting types on the way. Unsigned lengths and sequences become signed, byte
 * buffers become char buffers, and result codes are narrowed to what the interface promises. The
 * three read methods check buffer and length before any cast, and turn every failure into -1.
 * Lookups that fill a structure copy the results out after the entry point has succeeded.
 */
#include "kernel/start/CVmWebServerTaskServices.h"

#include <limits>
#include <type_traits>

#include "kernel/Task/VmTaskEntry.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/tracker/VmHttpReporter.h"

namespace {

// 2147483647, the largest length that survives the cast to int32_t; 2147483648 would turn
// negative.
constexpr uint32_t kMaxLength = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// The sequence of CSubFileInfo that task_get_subfile_infos fills, taken from
// its signature so that this file follows the entry point's container type.
template <class R, class A, class B> B subfile_list_param(R (*)(A, B));
using SubFileList =
    std::remove_reference_t<decltype(subfile_list_param(&::task_get_subfile_infos))>;

char* as_chars(uint8_t* buffer) { return reinterpret_cast<char*>(buffer); }

} // namespace

CVmWebServerTaskServices& CVmWebServerTaskServices::instance() {
  static auto* services = new CVmWebServerTaskServices();
  return *services;
}

std::string CVmWebServerTaskServices::task_get_m3u8(const VM::peer& info_hash) {
  // The :: matters in this class: the methods share their names with the entry points, and an
  // unqualified call would find the method itself.
  return ::task_get_m3u8(info_hash);
}

std::vector<VmWebSubFile>
CVmWebServerTaskServices::task_get_subfile_infos(const VM::peer& info_hash) {
  SubFileList files;
  std::vector<VmWebSubFile> out;
  // A failed lookup gives an empty list, which the caller cannot tell from a task that has no
  // files.
  if (::task_get_subfile_infos(info_hash, files) != 0) return out;
  out.reserve(files.size());
  for (const auto& file : files)
    out.push_back(VmWebSubFile{file.name, file.progress, file.length});
  return out;
}

int CVmWebServerTaskServices::task_read_data(const VM::peer& info_hash, uint32_t index,
                                             const std::wstring& file_name, uint64_t offset,
                                             uint32_t length, uint8_t* buffer) {
  // A zero length is refused here as an error, not answered as an empty read.
  if (buffer == nullptr || length == 0 || length > kMaxLength) return -1;
  // A live chunk's sequence travels in the signed data id bit for bit.
  return ::task_read_data(info_hash, static_cast<int32_t>(index), file_name, offset,
                          static_cast<int32_t>(length), as_chars(buffer)) == 0
             ? 0
             : -1;
}

int CVmWebServerTaskServices::task_read_buffer(const VM::peer& info_hash,
                                               const std::wstring& file_name, uint64_t offset,
                                               uint32_t length, int32_t situation,
                                               uint8_t* buffer) {
  if (buffer == nullptr || length == 0 || length > kMaxLength) return -1;
  // Any nonzero code from the entry point becomes -1, so callers cannot see why a read failed. The
  // situation value is passed through unchanged.
  return ::task_read_buffer(info_hash, file_name, offset, static_cast<int32_t>(length), situation,
                            as_chars(buffer)) == 0
             ? 0
             : -1;
}

uint64_t CVmWebServerTaskServices::task_get_live_chunk(const VM::peer& info_hash, uint32_t seq) {
  // The sequence keeps its bits when it becomes signed: 4294967295 is passed as -1.
  return ::task_get_live_chunk_size(info_hash, static_cast<int32_t>(seq));
}

int CVmWebServerTaskServices::task_get_downloaded_subpieces_by_offset(
    const VM::peer& info_hash, const std::wstring& file_name, uint64_t offset, uint32_t length,
    int32_t& total, int32_t& downloaded) {
  // Unlike the reads, a zero length goes through to the entry point, whose own return code is
  // handed back as it is. When the length is too large, total and downloaded are left untouched.
  if (length > kMaxLength) return -1;
  return ::task_get_downloaded_subpieces_by_offset(info_hash, file_name, offset,
                                                   static_cast<int32_t>(length), total, downloaded);
}

std::string CVmWebServerTaskServices::task_container_list_tasks() {
  return ::task_container_list_tasks();
}

bool CVmWebServerTaskServices::task_get_flash_info(const VM::peer& info_hash) {
  // Tests just that the task exists; true says nothing about whether its bitfield can be obtained.
  return ::task_exists(info_hash);
}

IVmWebServerServices::Receiving
CVmWebServerTaskServices::task_receiving(const VM::peer& info_hash) {
  const int32_t receiving = ::task_get_receiving(info_hash);
  // Three ranges carry the answer: negative means no such task, zero a task that is not receiving,
  // and any positive value one that is.
  return receiving < 0    ? Receiving::kNoTask
         : receiving == 0 ? Receiving::kIdle
                          : Receiving::kReceiving;
}

bool CVmWebServerTaskServices::task_get_flash_bitfield(const VM::peer& info_hash,
                                                       VmWebFlashBitfield& out) {
  bool multi_file = false;
  int32_t jm_class = 0;
  uint64_t file_size = 0;
  CVpBitField bitfield;
  if (!::task_get_flash_bitfield(info_hash, multi_file, jm_class, file_size, bitfield))
    return false;
  // The output is written from this point on, so a failed lookup leaves the caller's structure as
  // it was.
  out.multi_file = multi_file;
  // -1 only when the task went away between the two lookups.
  out.jm_kind = jm_class > 0 ? static_cast<uint32_t>(jm_class) : 0;
  out.file_size = file_size;
  // The explicit byte count is needed because the bitfield may contain zero bytes; an assign from
  // the pointer alone would stop at the first one.
  out.bits.assign(reinterpret_cast<const char*>(bitfield.data()), bitfield.byte_len());
  return true;
}

int CVmWebServerTaskServices::file_system_read_file_for_player(const VM::peer& info_hash,
                                                               const std::wstring& file_name,
                                                               uint8_t* buffer, uint64_t offset,
                                                               uint32_t length) {
  if (buffer == nullptr || length == 0 || length > kMaxLength) return -1;
  // This entry point takes the buffer before the offset, unlike the task reads above.
  return ::file_system_read_file_for_player(info_hash, file_name, as_chars(buffer), offset,
                                            static_cast<int32_t>(length)) == 0
             ? 0
             : -1;
}

void CVmWebServerTaskServices::http_report(const std::string& line) { ::http_report(line); }

uint32_t CVmWebServerTaskServices::nat_get_public_ip() { return ::nat_get_public_ip(); }
