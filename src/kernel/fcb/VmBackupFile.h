#pragma once
// Piece backup files: one piece of a task that could not be written into its
// data files, kept as "sppart_<HASH>_<file>_<piece>_<length>_<check>.dat" in
// the task's directory. Byte k of the file is byte k of the piece. check 1:
// written before the metafile was known, so the bytes must be checked
// against the piece hashes before they are restored. No state; any thread.

#include <cstdint>
#include <string>

#include "kernel/common/VmNet.h"
#include "kernel/common/VmPeer.h"

namespace FileSystem {

inline constexpr int32_t kMaxBackupLength = static_cast<int32_t>(kPieceSize);

struct BackupName {
  int32_t file_idx = 0;
  int32_t piece_idx = 0;
  int32_t length = 0;
  int32_t check = 0;
};

// "sppart_" followed by the 40 upper-case hash digits: every backup of the task.
std::string backup_prefix(const VM::peer& hash);
std::wstring backup_path(const std::wstring& dir, const VM::peer& hash, const BackupName& name);

// Writes `count` bytes of `source` at `offset` of the backup; -1 for bad
// arguments (nothing touched) or a failed open/write (the partial file is
// deleted; a full disk is reported to the task as error 3).
int32_t write_backup_piece(const std::wstring& dir, const char* source, const VM::peer& hash,
                           int32_t file_idx, int32_t piece_idx, int32_t length, int32_t offset,
                           int32_t count, int32_t check);
// Reads exactly `count` bytes at `offset`; the file stays.
int32_t read_backup_piece(const std::wstring& dir, char* destination, const VM::peer& hash,
                          int32_t file_idx, int32_t piece_idx, int32_t length, int32_t offset,
                          int32_t count, int32_t check);
// 0 and the four numbers when `name` is a backup of the task (hash digits
// compared exactly); -1 otherwise, also for numbers that overflow, a length
// outside 1..262,144 or negative indexes.
int32_t parse_backup_file_name(const std::wstring& name, const std::wstring& hash_hex,
                               BackupName& out);

} // namespace FileSystem
