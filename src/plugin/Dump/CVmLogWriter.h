#pragma once
// The file side of the log channel and the condition dump: one log file,
// written a line at a time with a priority, the way a logger passes on only
// the lines whose priority is at most its level (2 critical ... 7 debug).
//
// Construction deletes a file left at the path (every run writes a fresh
// file) and opens a file channel on it. Writes never throw: a failed write is
// counted, and the count is written as one line when the writer closes, at
// priority 5. Files only grow while open (no rotation, no size limit).
//
// Thread: write() may be called from any thread, though the kernel writes from
// one thread per writer; set_level() from any thread.

#include <atomic>
#include <cstdint>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>

class CVmLogWriter {
public:
  // Level a writer starts with: every line passes.
  static constexpr int kDefaultLevel = 7;

  // `path` names the log file; `name` is the source name stamped on every
  // line ("logdump", "debugdump").
  CVmLogWriter(const std::wstring& path, std::string name);
  ~CVmLogWriter();
  CVmLogWriter(const CVmLogWriter&) = delete;
  CVmLogWriter& operator=(const CVmLogWriter&) = delete;

  // Appends `text` and a line end when priority <= level.
  void write(const std::string& text, int priority);
  void set_level(int level);
  int level() const { return m_level.load(std::memory_order_relaxed); }
  uint32_t failure_count() const { return m_failures.load(std::memory_order_relaxed); }
  const std::string& path() const { return m_path; }

private:
  // Constant after construction.
  const std::string m_path;
  const std::string m_name;
  Poco::AutoPtr<Poco::FileChannel> m_channel; // set once at construction

  std::atomic<int> m_level{kDefaultLevel};
  std::atomic<uint32_t> m_failures{0};
};
