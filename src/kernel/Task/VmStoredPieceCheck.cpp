#include "kernel/Task/VmStoredPieceCheck.h"

#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/common/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmStorageReport.h"

bool check_stored_pieces_of(ITaskForApp& task, StoredPieceCheck mode, const std::string& why) {
  CVmTaskControlData* control = CVmStorageRetry::control_of(task);
  if (!control)
    return false;
  const VM::peer hash = task.get_pairid()->hash;
  uint64_t recorded = 0;
  const bool trusted = control->data_stamp(recorded);
  const uint64_t stamp = file_system_get_data_stamp(hash);
  const CVpBitField before = control->bitfield();
  if (mode == StoredPieceCheck::kIfChanged) {
    if (trusted && recorded == stamp)
      return false;
    if (before.set_count() == 0 && stamp == 0)
      return false;
  }
  CVpBitField bits(before.bit_total(), true);
  if (file_system_check_pieces(hash, bits) < 0)
    return false;
  uint32_t failed = 0, found = 0;
  for (uint32_t i = 0; i < bits.bit_total(); ++i) {
    if (before.test(i) && !bits.test(i))
      ++failed;
    if (!before.test(i) && bits.test(i))
      ++found;
  }
  control->set_data_stamp(stamp);
  control->set_bitfield(bits);
  task.check_files();
  const std::string name = "task " + hash.to_hex() + " \"" + wstring_to_string(task.get_name()) + "\"";
  if (mode == StoredPieceCheck::kRebuilt) {
    task.set_last_error(FileSystem::kTaskErrorControlRebuilt);
    FileSystem::storage_report(name + ": " + why + "; rebuilt from its metafile and data files: " +
                               std::to_string(bits.set_count()) + " of " + std::to_string(bits.bit_total()) +
                               " pieces passed their check and were kept, the rest will be fetched again");
    return true;
  }
  std::string reason = !trusted && recorded == 0 ? "no fingerprint of its data files was recorded"
                       : !trusted             ? "its stored-piece record does not match its checksum"
                                              : "its data files changed since the pieces were recorded";
  FileSystem::storage_report(name + ": " + reason + "; checked the data files: " + std::to_string(failed) + " of " +
                             std::to_string(before.set_count()) +
                             " recorded pieces failed their check and will be fetched again, " + std::to_string(found) +
                             " intact pieces found beyond the record were kept");
  return true;
}

