/*
 * Keeps a state and at most one memory buffer per slot for the small files of a task. State 0
 * marks a file as wanted, and only then is a buffer made. Sub-pieces from peers go into it through
 * write(), and finish() then drops it or clears its pieces for another fetch.
 */
#include "kernel/SingleThd/CVmSpecifiedFileMgmt.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/CVmNode.h"

int32_t CVmSpecifiedFileMgmt::get_state(int32_t slot) const {
  return valid(slot) ? m_states[static_cast<size_t>(slot)] : kNoState;
}

uint16_t CVmSpecifiedFileMgmt::request_mask() const {
  uint16_t mask = 0;
  if (get_state(kMetafileSlot) == 0) mask |= 0x0001;
  if (get_state(kDescriptionSlot) == 0) mask |= 0x0100;
  return mask;
}

void CVmSpecifiedFileMgmt::set_state(int32_t slot, int32_t state) {
  if (!valid(slot)) return;
  m_states[static_cast<size_t>(slot)] = state;
}

// The result has bit slot * 8 set for each slot that holds a buffer, new or old: slot 0 gives
// 0x0001, slot 1 gives 0x0100.
uint16_t CVmSpecifiedFileMgmt::prepare(int32_t size) {
  uint16_t held = 0;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    auto& buffer = m_files[static_cast<size_t>(slot)];
    if (m_states[static_cast<size_t>(slot)] == 0 && !buffer && size > 0) {
      buffer = std::make_unique<CVmSpecifiedFile>(slot, size, CVmSpecifiedFile::Storage::kNow);
    }
    if (buffer) held = static_cast<uint16_t>(held | (1u << (slot * 8)));
  }
  return held;
}

bool CVmSpecifiedFileMgmt::prepare_slot(int32_t slot, int32_t size) {
  if (!valid(slot) || size <= 0 || m_states[static_cast<size_t>(slot)] != 0) return false;
  auto& buffer = m_files[static_cast<size_t>(slot)];
  if (buffer) return false;
  buffer = std::make_unique<CVmSpecifiedFile>(slot, size, CVmSpecifiedFile::Storage::kNow);
  return true;
}

CVmSpecifiedFile* CVmSpecifiedFileMgmt::file(int32_t slot) {
  return valid(slot) ? m_files[static_cast<size_t>(slot)].get() : nullptr;
}

int32_t CVmSpecifiedFileMgmt::write(int32_t slot, IVmPeer& peer, const uint8_t* data,
                                    uint32_t piece, uint32_t offset, uint32_t length) {
  // -2 means the peer has no flag for this slot; 0 is also the answer when there is no buffer.
  if (!peer.prefile_flag(slot)) return -2;
  CVmSpecifiedFile* buffer = file(slot);
  if (buffer == nullptr) return 0;
  return buffer->write(static_cast<IVmRequestPeer*>(&peer), data, piece, offset, length, 0);
}

int32_t CVmSpecifiedFileMgmt::return_request(int32_t slot, const CVmNode& node, IVmPeer* peer) {
  CVmSpecifiedFile* buffer = file(slot);
  if (buffer == nullptr) return 0;
  buffer->return_request(node, static_cast<IVmRequestPeer*>(peer));
  // For this slot one returned request drops the whole buffer with the data received so far, so
  // `buffer` must not be used after the reset.
  if (slot == kDescriptionSlot) {
    m_files[static_cast<size_t>(slot)].reset();
    if (peer != nullptr) peer->clear_prefile_flag(kDescriptionSlot);
  }
  return 0;
}

void CVmSpecifiedFileMgmt::finish(int32_t slot, int32_t stored) {
  CVmSpecifiedFile* buffer = file(slot);
  if (buffer == nullptr) return;
  // A negative `stored` keeps the buffer for another fetch, except in the description slot, which
  // is dropped either way.
  if (stored >= 0 || slot == kDescriptionSlot) {
    m_files[static_cast<size_t>(slot)].reset();
  } else {
    buffer->reset_pieces();
  }
}
