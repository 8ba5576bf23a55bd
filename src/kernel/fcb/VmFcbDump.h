#pragma once
// Dump category 20 (piece storage) and log helpers: format only when on.

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/common/VmPeer.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace FileSystem {

inline constexpr int kDumpStorage = 20;

// A task's hash in a dump or log line, made into text only when the line
// is written: the storage calls on every sub-piece name their task.
struct hex_of {
  explicit hex_of(const VM::peer& h) : hash(h) {}
  const VM::peer& hash;
};
inline std::string dump_arg(const hex_of& h) { return h.hash.to_hex(); }
template <class T> const T& dump_arg(const T& value) { return value; }

template <class... A> void dump20(const char* text, const A&... args) {
  if (dump_enabled(kDumpStorage)) dump_write(kDumpStorage, VM::format(text, dump_arg(args)...));
}

template <class... A> void log_id(int id, const char* text, const A&... args) {
  if (log_enabled(id)) log_write(id, VM::format(text, dump_arg(args)...));
}

} // namespace FileSystem
