#pragma once
// A task's play-stall report. Placeholder: counts stalls (a read miss opens
// one, the next served read closes it); the timing and the records sent to
// the statistics servers replace it.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

class CVmPlayChokeReport {
public:
  virtual ~CVmPlayChokeReport() = default;
  void update_drag(const std::wstring&, uint32_t) {}
  void start_stall(const VM::peer&) {
    if (!m_in_stall)
      ++m_play_choke_num;
    m_in_stall = true;
  }
  void set_filename(const std::wstring&) {}
  void set_piece_idx_begin_and_len(uint32_t, uint32_t) {}
  void end_stall() { m_in_stall = false; }
  void note_data_query() {}
  uint32_t get_play_choke_num() const { return m_play_choke_num; }
  void clear_play_choke() { m_play_choke_num = 0; }

private:
  bool m_in_stall = false;
  uint32_t m_play_choke_num = 0;
};
