#pragma once
// Task priority tables: the rules (keys) that rank tasks and the energy levels
// that classify a swarm's demand, their built-in defaults, and the parser of
// the priority blob that may replace them once from configuration item 130.
// Used only from the task-management pass on the kernel thread-pool thread.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class CVmPeersPool;

// One ranking rule, and also a pool's copy of the rule that matched it.
struct CVpPriKey {
  int16_t app = 0;    // 1 downloading, 2 playing, 3 finished; 0 any
  int16_t energy = 0; // 1 to 6; 0 any
  int16_t age = 0;    // 1 young, 2 old; 0 any
  int32_t pri = 0;    // base priority
  bool pause_dld = false;   // tasks ranked below are not downloaded
  bool pause_seed = false;  // tasks ranked below do not seed
  bool hold_upload = false; // tasks ranked below may not upload
  int32_t run_pri = 0;      // computed for the pool
  bool upload_allowed = true; // written by the start/pause pass
};

// One energy level: a demand below `threshold` gets `level`.
struct CVpTaskEnergy {
  uint32_t threshold = 0;
  int16_t level = 0;
};

using PriEnergies = std::array<CVpTaskEnergy, 5>;

// Parser of the priority blob (big-endian fields):
//   header 23 bytes: 2 reserved, type 8, version (2) 1, body length (2) =
//     total - 23, 16-byte MD5 digest of the body (every byte after the header);
//   energy section 13 bytes: rest length (2) 10, count 5, five 16-bit values;
//   key section: rest length (2) r - 3, type 6, keys of 5 bytes (app, energy,
//     age as signed bytes, priority in units of 1024 as a signed byte, flags:
//     bit 0 pause_dld, bit 1 pause_seed, bit 2 hold_upload).
// A blob of 44 bytes or less is refused, so a valid blob holds two keys or more.
class CVpLoadPri {
public:
  // -1 on any violation, with `keys` and `energies` untouched; otherwise 0 and
  // both written.
  static int32_t parse(std::string_view blob, std::vector<CVpPriKey>& keys, PriEnergies& energies);
};

// The ranking tables and the scratch values of the last evaluation.
class CVmTaskPri {
public:
  // The built-in defaults: 11 keys and 5 energy levels.
  CVmTaskPri();

  // Evaluates one pool: stores the first matching key and the run priority
  // in it. Pools neither running nor paused keep what they had. Returns 0.
  int32_t set_pri(CVmPeersPool& pool);
  // The pool's energy level (6 low demand .. 1 hot); also sets age and
  // seed_ratio.
  int16_t set_task_energy(CVmPeersPool& pool);
  // Replaces the tables from a priority blob; -1 (tables kept) when it does
  // not parse.
  int32_t load_priority_table(std::string_view bytes);

  const std::vector<CVpPriKey>& keys() const { return m_keys; }
  const PriEnergies& energies() const { return m_energys; }
  int16_t age() const { return m_age; }
  int32_t seed_ratio() const { return m_seed_ratio; }

private:
  int16_t m_age = 0;
  int32_t m_seed_ratio = 0;
  std::vector<CVpPriKey> m_keys;
  PriEnergies m_energys{};
  // Item 81, read at the first set_pri; 0 counts as 1.
  int32_t m_seed_divisor = -1;
};

// 3 when the pool's task is complete, else 2 while it plays, else 1.
int16_t app_state(CVmPeersPool& pool);
