#pragma once
// A task's stored pieces are trusted only while its data files are as they
// were when the pieces were last recorded (the fingerprint its control file
// keeps with them). Otherwise, and for a control file rebuilt after damage,
// every piece the data files may hold is read back and checked against its
// piece hash: the ones that fail are cleared and fetched again, intact ones
// the record had lost are kept. Each check says so in a storage report line;
// a rebuilt task answers error 6 (kTaskErrorControlRebuilt).
//
// Pool thread, with the task in the container (storage reads the task's
// head bitfield through it). A check reads and hashes one piece per set bit.

#include <string>

#include "kernel/Task/ITaskForApp.h"

enum class StoredPieceCheck { kIfChanged, kRebuilt };

// True when a check ran.
bool check_stored_pieces_of(ITaskForApp& task, StoredPieceCheck mode, const std::string& why);
