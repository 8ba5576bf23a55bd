#pragma once
// Dump category 20 (piece storage) and log helpers: format only when on.

#include "kernel/common/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace FileSystem {

inline constexpr int kDumpStorage = 20;
inline constexpr uint64_t kPieceSize = 262144;
inline constexpr uint32_t kPieceShift = 18;
inline constexpr uint64_t kPieceMask = 0x3FFFF;
inline constexpr uint32_t kSubPieceSize = 16384;
inline constexpr uint32_t kSubPieceShift = 14;

template <class... A>
void dump20(const char* text, const A&... args) {
  if (dump_enabled(kDumpStorage)) dump_write(kDumpStorage, VM::format(text, args...));
}

template <class... A>
void log_id(int id, const char* text, const A&... args) {
  if (log_enabled(id)) log_write(id, VM::format(text, args...));
}

} // namespace FileSystem
