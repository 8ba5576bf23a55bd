#pragma once
// The stored-media part of a virtual task: owns its control data and its
// statistics record and answers state, progress and piece questions for it.
// Pool thread, except the bitfield reads that the control data guards.

#include <cstdint>
#include <memory>

#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/common/VmPeer.h"

class CVmEntitySubTask {
public:
  explicit CVmEntitySubTask(const VM::peer& hash) : m_hash(hash) {}
  virtual ~CVmEntitySubTask() = default;

  void set_persist(std::unique_ptr<CVmTaskControlData> data) { m_control = std::move(data); }
  CVmTaskControlData* control() { return m_control.get(); }

  int32_t get_state() const { return m_control ? m_control->get_state() : 0; }
  void set_state(int32_t state) {
    if (m_control)
      m_control->set_state(state);
  }
  CVmTaskStatisticInfo& statistics() { return m_stats; }
  uint32_t progress() const { return m_stats.get_progress(); }
  // Progress from the stored pieces; remaining time from storage and speed.
  void update_progress();
  // State 1282, statistics reset.
  void stop();
  bool has_piece(uint32_t piece) const { return !m_control || m_control->has_piece(piece); }
  void on_downloaded(uint32_t piece, bool ok);
  void on_erase_piece(uint32_t piece);
  void add_download_bytes(uint64_t bytes, int32_t kind);
  void add_upload_bytes(uint64_t bytes, int32_t kind);
  void fill_info(task::task_info& info);
  void release_control_data() { m_control.reset(); }
  int32_t check_outcome() const { return m_check_outcome; }

private:
  std::unique_ptr<CVmTaskControlData> m_control;
  CVmTaskStatisticInfo m_stats;
  VM::peer m_hash;
  int32_t m_check_outcome = 0;
};
