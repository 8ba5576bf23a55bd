#pragma once
// Size and free space of the file system that holds the documents folder,
// for the boot report and the download manager. 0 when it cannot be read.
// Stateless; any thread.

#include <cstdint>

class VMUtility_DiskInfo {
public:
  // Whole mebibytes (bytes / 1,048,576, fraction dropped).
  static std::uint64_t wholeDiskCapacity();
  static std::uint64_t freeDiskCapacity();
  static std::uint64_t freeDiskByteCapacity();

  static constexpr std::uint64_t wholeMebibytes(std::uint64_t bytes) { return bytes / 1048576u; }
};
