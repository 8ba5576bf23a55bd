#pragma once
// The MP4 parser worker thread: key-frame and set-position-by-time work.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

namespace FileSystem {

class CVmMp4ParserThread {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmMp4ParserThread* instance();
  // Starts the worker thread; 0.
  int32_t start();
  // Stops and joins the thread and deletes the singleton (if any).
  static void stop();

private:
  CVmMp4ParserThread() = default;
};

} // namespace FileSystem
