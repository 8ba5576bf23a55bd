#pragma once
// CVmSpecifiedFileMgmt: the grid's small files (slot 0 the metafile, slot 1
// the JSON description). For each slot it keeps the state the task set
// (0 wanted, 1 done; no state until the task names one) and, while the
// file is wanted, the CVmSpecifiedFile buffer that collects its sub-pieces.
// Sub-piece kinds 1 and 2 of the grid address slots 0 and 1.
//
// Owned by the grid; kernel thread-pool thread only; no lock.

#include <array>
#include <cstdint>
#include <memory>

#include "kernel/SingleThd/CVmSpecifiedFile.h"

class CVmNode;
class IVmPeer;

class CVmSpecifiedFileMgmt {
public:
  static constexpr int32_t kSlots = 2;
  static constexpr int32_t kNoState = -1;
  static constexpr int32_t kMetafileSlot = 0;
  static constexpr int32_t kDescriptionSlot = 1;

  // kNoState when the task named no state for the slot (or it is out of range).
  int32_t get_state(int32_t slot) const;
  void set_state(int32_t slot, int32_t state);
  // The sub-files still wanted (state 0), as a peer's sub-file size request
  // sends them: low byte 1 for the metafile, high byte 1 for the description.
  uint16_t request_mask() const;
  // Makes a buffer of `size` bytes for every slot whose state is 0 and that
  // has none yet. The slots that hold a buffer afterwards, as bits 0 and 8.
  uint16_t prepare(int32_t size);
  // Makes the buffer of one wanted slot that has none; true when made.
  bool prepare_slot(int32_t slot, int32_t size);
  CVmSpecifiedFile* file(int32_t slot);
  // Stores a sub-piece (offset relative to the file) in the slot's buffer:
  // -2 when the peer may not deliver this file, 0 when the slot has no
  // buffer (a part nobody fetches is ignored), else the buffer's result
  // (1 file complete, 0 taken, -1 refused, 2 done).
  int32_t write(int32_t slot, IVmPeer& peer, const uint8_t* data, uint32_t piece, uint32_t offset,
                uint32_t length);
  // A request the peer gives back goes back to the slot's buffer. An
  // unanswered description request ends the description's fetch: its buffer
  // is dropped and the peer is not asked for it again. 0.
  int32_t return_request(int32_t slot, const CVmNode& node, IVmPeer* peer);
  // After the grid handed a completed file to the task (`stored`: the
  // task's answer): a stored file and any description are dropped; a
  // metafile the task refused is fetched again from the start.
  void finish(int32_t slot, int32_t stored);

private:
  static bool valid(int32_t slot) { return slot >= 0 && slot < kSlots; }

  std::array<int32_t, kSlots> m_states{kNoState, kNoState};
  std::array<std::unique_ptr<CVmSpecifiedFile>, kSlots> m_files;
};
