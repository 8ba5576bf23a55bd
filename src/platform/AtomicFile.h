#pragma once
// Durable whole-file writes: the bytes go to a fresh temporary file beside the
// target, are flushed to disk, and the temporary is renamed over the target,
// so a reader (or the next run after a crash) sees either the old file or the
// new one, never a mix. Stray temporaries of a crashed write are named
// "<name>.tmp-<pid>-<n>" and are never read.
//
// Tests simulate a crash at a chosen point with ScopedWriteFault; the write
// then stops there, leaves what a dead process would leave, and fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class AtomicFile {
public:
  enum class Fault {
    kNone,
    kCrashMidWrite,     // half the bytes reach the temporary file
    kCrashBeforeRename, // the temporary is complete, the rename never happens
  };

  // REQUIRES: the parent folder exists. False (and *error set) on failure; the
  // previous content of `path` is then untouched.
  static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr);
  // The whole file, or nullopt (and *error set) when it cannot be read or is
  // larger than `max_bytes`.
  static std::optional<std::string> read(const std::string& path, std::string* error = nullptr,
                                         std::uint64_t max_bytes = kDefaultMaxRead);

  static constexpr std::uint64_t kDefaultMaxRead = 256ull << 20;

private:
  friend class ScopedWriteFault;
  static void set_fault(Fault fault);
};

// Makes every write in its lifetime fail at `fault` (tests).
class ScopedWriteFault {
public:
  explicit ScopedWriteFault(AtomicFile::Fault fault) { AtomicFile::set_fault(fault); }
  ~ScopedWriteFault() { AtomicFile::set_fault(AtomicFile::Fault::kNone); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

} // namespace platform::foundation
