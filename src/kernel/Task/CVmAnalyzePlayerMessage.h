#pragma once
// The task side of the player's questions (pump queue 2): a file's size, its
// piece layout, its key data and the play position. Each handler finds the
// task by the record's hash, fills the answer into the same record and posts
// it to queue 3 (772 to 774); set position (775) answers nothing. An unknown
// task leaves the answers at -1 (772 keeps the size the record came with).
//
// Ownership: the record is handed over; it is posted on or freed here.
// Thread: the pool thread, inside the pump's pass.

#include <cstdint>
#include <map>

#include "kernel/LocalIO/IVmMessageAnalysis.h"

class CVmAnalyzePlayerMessage : public IVmMessageAnalysis {
public:
  using Handler = int32_t (CVmAnalyzePlayerMessage::*)(void*);

  static constexpr int32_t kGetFileSize = 772;
  static constexpr int32_t kGetBitfield = 773;
  static constexpr int32_t kSetKeyData = 774;
  static constexpr int32_t kSetPosition = 775;

  // Fills the handler table once. 0.
  int32_t register_handlers() override;
  // The id's handler; an id without one frees the record and answers 0.
  int32_t dispatch(int32_t id, void* data) override;

  int32_t on_discard(void* data);
  int32_t on_get_file_size(void* data);
  int32_t on_get_bitfield(void* data);
  int32_t on_set_key_data(void* data);
  int32_t on_set_position(void* data);

private:
  std::map<int32_t, Handler> m_handlers; // filled once, then read only
};
