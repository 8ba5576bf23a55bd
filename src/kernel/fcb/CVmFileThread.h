#pragma once
// The piece storage's file-operation worker thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

namespace FileSystem {

class CVmFileThread {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmFileThread* instance();
  // Starts the worker thread; 0.
  int32_t start();
  // Sets the worker's stop flag and joins its thread.
  void stop();

private:
  CVmFileThread() = default;
};

} // namespace FileSystem
