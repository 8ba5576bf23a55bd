#pragma once
// A task's stored pieces are trusted only while its data files are as they
// were when the pieces were last recorded (the fingerprint its control file
// keeps with them in records 21 and 22). Otherwise every piece the data
// files may hold is read back and checked against its piece hash: recorded
// pieces that fail are cleared and fetched again, intact ones the record had
// lost are marked. Each check says so in a storage report line when it ends.
//
// One change is this kernel's own: a task whose record says it was running
// (state 1281) and whose record holds (its checksum matches) was not stopped
// by a kernel that went away (killed): its files changed only by the pieces
// written after the record's last save. Those pieces beyond the record are
// all that is checked; the recorded ones were checked before they were
// recorded and no writer since touched them (a player's read still checks
// each piece it serves first, as for any changed file).
//
// The check is stepped: the container's pool step (CVmBootTaskTimer) checks
// kPiecesPerPass pieces per pass, so a large task does not hold the pool
// thread (nor the file pool's lock) while other tasks and players wait. Until
// a piece is checked, a player's read checks it first (file_system_read_file_
// for_player) and a peer's load checks every piece anyway; the data stamp
// stays 0 meanwhile, so a check cut short by a kill runs again at the next
// load.
//
// A task without its metafile yet (a stored metafile that was damaged, or a
// task added again after its control file was lost) cannot check anything:
// its check waits until the metafile is taken, and then runs when the
// record is not trusted or the data files already held data.
//
// Pool thread, with the task in the container (storage reads the task's
// head bitfield through it).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "kernel/Task/ITaskForApp.h"
#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"

enum class StoredPieceCheck { kIfChanged };

// True when a check was started (or one of the task runs already).
bool check_stored_pieces_of(ITaskForApp& task, StoredPieceCheck mode, const std::string& why);

class CVmStoredPieceChecks {
public:
  static constexpr uint32_t kPiecesPerPass = 4;  // 1 MiB read and hashed

  static CVmStoredPieceChecks& instance();

  // See check_stored_pieces_of.
  bool start(ITaskForApp& task, StoredPieceCheck mode, const std::string& why);
  // Pool thread: checks up to kPiecesPerPass pieces of the running checks,
  // oldest first; a finished check records the data stamp and reports.
  void run();
  bool is_checking(const VM::peer& hash) const;
  // Pieces still to check of the task's check; 0 without one.
  uint32_t remaining(const VM::peer& hash) const;
  // Tests: forgets every check (test-only library vm_kernel_task_testing).
  void reset_for_tests();

private:
  struct Check {
    const ITaskForApp* task = nullptr;  // identity only: looked up again each pass
    uint64_t order = 0;
    StoredPieceCheck mode = StoredPieceCheck::kIfChanged;
    std::string why;
    std::string reason;  // kIfChanged: why the record is not trusted
    // kIfChanged: the record was last saved by a kernel running the task
    // (see the head comment), and, once the check began, whether only the
    // pieces beyond the record are checked.
    bool running_when_saved = false;
    bool beyond_record_only = false;
    CVpBitField before;  // the record when the check began
    CVpBitField pieces;  // the pieces to check
    bool waiting = false; // for the metafile
    // Pieces beyond the record first (after a kill, the ones this kernel
    // wrote after its last save: found intact, they are kept before the
    // task fetches them again), then the recorded ones. `next` counts the
    // positions looked at; `cursor` is the next piece index in `phase`.
    uint32_t next = 0;
    uint32_t cursor = 0;
    int phase = 0;
    uint32_t failed = 0;
    uint32_t found = 0;
    uint32_t passed = 0;
  };
  // The next piece position of the check's order (see Check).
  static uint32_t next_position(Check& c);
  // Checks piece p; false when the task's files are gone.
  bool step(ITaskForApp& task, const VM::peer& hash, Check& c, uint32_t p);
  // Decides whether the task's check is needed now that storage has the
  // metafile, and begins it; false when none is needed.
  static bool begin(ITaskForApp& task, const VM::peer& hash, Check& c);
  void finish(ITaskForApp& task, const VM::peer& hash, const Check& c);

  mutable std::mutex m_mutex;
  std::map<VM::peer, Check> m_checks;  // guarded by m_mutex
  uint64_t m_order = 0;                // guarded by m_mutex
};
