#pragma once
// The operations both faces of a task share (virtual base of ITaskForApp and
// ITaskForNet): one object answers through either face.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"

class CVmTaskStatisticInfo;
struct ChunkInfo;

// The task's two ids: its info hash and the id of its father (zero when none).
struct task_pair_id {
  VM::peer hash;
  VM::peer second;
};

class ITaskCommon {
public:
  virtual int32_t get_task_type() = 0;
  virtual int32_t get_play_state() = 0;
  virtual int32_t get_state() = 0;
  virtual int32_t set_state(int32_t state) = 0;
  virtual int32_t get_privilege() = 0;
  virtual int32_t get_play_rate() = 0;
  virtual std::wstring get_name() = 0;
  // Never null for kinds that download; null for father and boot tasks.
  virtual CVmTaskStatisticInfo* get_statistic_info() = 0;
  virtual uint32_t get_download_progress() = 0;
  virtual int32_t get_play_status() = 0;
  virtual const task_pair_id* get_pairid() = 0;
  virtual bool has_cycle_cache() { return false; }
  virtual int32_t get_chunk_info(ChunkInfo&, uint32_t) { return -1; }
  // The task's piece bitfield; valid while the task lives. Pool thread.
  virtual CVpBitField* get_bitfield() = 0;

protected:
  ~ITaskCommon() = default;
};

// "iphone", "ipad", ... for the kernel's client type; empty when unknown.
std::string get_client_type_name();
