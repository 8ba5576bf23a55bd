/*
 * Default bodies that need the process-wide info and the complete bitfield type, which the
 * interface header does without.
 */
#include "kernel/SingleThd/IForTask.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/fcb/CVpBitField.h"

int32_t IForTask::get_spare_upload_peer_count() {
  return static_cast<int32_t>(global_info().spare_upload_peer_count());
}

const CVpBitField& IForTask::bitfield() {
  // One shared object, so the returned reference stays valid after the call.
  static const CVpBitField s_empty;
  return s_empty;
}
