#include "kernel/fcb/VmBackupFile.h"

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"

namespace FileSystem {

namespace {

bool bad_range(const void* data, int32_t length, int32_t offset, int32_t count) {
  return data == nullptr || count <= 0 || offset < 0 || length < offset ||
         static_cast<int64_t>(length) < static_cast<int64_t>(offset) + count;
}

// Reads decimal digits at `pos` into `value`; false on overflow of int32.
bool read_number(const std::wstring& name, size_t& pos, int32_t& value) {
  int64_t v = 0;
  while (pos < name.size() && name[pos] >= L'0' && name[pos] <= L'9') {
    v = v * 10 + (name[pos] - L'0');
    if (v > INT32_MAX) return false;
    ++pos;
  }
  value = static_cast<int32_t>(v);
  return true;
}

} // namespace

std::string backup_prefix(const VM::peer& hash) { return "sppart_" + hash.to_hex(); }

std::wstring backup_path(const std::wstring& dir, const VM::peer& hash, const BackupName& name) {
  return string_to_wstring(VM::format("%6%sppart_%1%_%2%_%3%_%4%_%5%.dat", hash.to_hex(),
                                      name.file_idx, name.piece_idx, name.length, name.check,
                                      wstring_to_string(dir)));
}

int32_t write_backup_piece(const std::wstring& dir, const char* source, const VM::peer& hash,
                           int32_t file_idx, int32_t piece_idx, int32_t length, int32_t offset,
                           int32_t count, int32_t check) {
  if (bad_range(source, length, offset, count)) return -1;
  const std::wstring path = backup_path(dir, hash, {file_idx, piece_idx, length, check});
  int fd = -1;
  int error = 0;
  if (open_file_handle(path, fd, error) != 0) return -1;
  if (write_at(fd, source, static_cast<uint64_t>(offset), static_cast<uint32_t>(count), error) != 0) {
    if (error == kDiskFull) notify_file_error(hash, kTaskErrorDiskFull);
    close_file_handle(fd);
    delete_file_path(path);
    return -1;
  }
  close_file_handle(fd);
  return 0;
}

int32_t read_backup_piece(const std::wstring& dir, char* destination, const VM::peer& hash,
                          int32_t file_idx, int32_t piece_idx, int32_t length, int32_t offset,
                          int32_t count, int32_t check) {
  if (bad_range(destination, length, offset, count)) return -1;
  const std::wstring path = backup_path(dir, hash, {file_idx, piece_idx, length, check});
  // Reading must not create an empty file for a backup that is not there.
  if (is_regular_path(path) != 0) return -1;
  int fd = -1;
  int error = 0;
  if (open_file_handle(path, fd, error) != 0) return -1;
  const int32_t rc =
      read_at(fd, destination, static_cast<uint64_t>(offset), static_cast<uint32_t>(count), error);
  close_file_handle(fd);
  return rc;
}

int32_t parse_backup_file_name(const std::wstring& name, const std::wstring& hash_hex,
                               BackupName& out) {
  static const std::wstring kPrefix = L"sppart_";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
  if (name.compare(kPrefix.size(), hash_hex.size(), hash_hex) != 0) return -1;
  size_t pos = kPrefix.size() + hash_hex.size();
  int32_t values[3] = {0, 0, 0};
  for (int32_t& value : values) {
    pos = name.find(L'_', pos);
    if (pos == std::wstring::npos) return -1;
    ++pos;
    if (!read_number(name, pos, value)) return -1;
  }
  int32_t check = 0;
  pos = name.find(L'_', pos);
  if (pos != std::wstring::npos) {
    ++pos;
    if (!read_number(name, pos, check)) return -1;
  }
  // The length sizes the buffer a restore reads the backup into: a
  // negative one throws out of the file thread (a crash), 0 names no data,
  // and one past a piece has it allocate up to 2 GiB for a file that holds
  // one piece at most.
  if (values[2] < 1 || values[2] > kMaxBackupLength) return -1;
  out = {values[0], values[1], values[2], check};
  return 0;
}

} // namespace FileSystem
