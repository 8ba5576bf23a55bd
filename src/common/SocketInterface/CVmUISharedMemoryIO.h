#pragma once
// A transport that exchanges the same framed byte stream through two named
// shared-memory regions ("map_file_ui_to_kernel", "map_file_kernel_to_ui",
// 4 MiB each, guarded by the named mutexes "mutex_ui_to_kernel" and
// "mutex_kernel_to_ui"). Region layout: used byte count (uint32, native
// order) at 0, 16 bytes unused, framed data from offset 20.
// No kernel endpoint serves this channel: requests are written into a region
// nothing reads, and no reply ever arrives. Kept for the call interface's
// transport choice (-1).

#include <cstdint>
#include <memory>
#include <vector>

#include "common/SocketInterface/CVmUIInterfaceIO.h"

namespace Poco {
class NamedMutex;
class SharedMemory;
} // namespace Poco

class CVmUISharedMemoryIO : public CVmUIInterfaceIO {
public:
  static constexpr size_t kRegionSize = 4194304;
  static constexpr size_t kDataOffset = 20;
  static constexpr int64_t kLockTimeoutMs = 10;

  CVmUISharedMemoryIO();
  ~CVmUISharedMemoryIO() override;

  // Creates the mutexes and maps the regions, zeroes their used counts and
  // starts the thread: 0, or -1 when a region cannot be mapped.
  int32_t init() override;

protected:
  int32_t send_bytes() override;
  int32_t recv_bytes() override;

private:
  std::unique_ptr<Poco::NamedMutex> m_mutex_out;
  std::unique_ptr<Poco::NamedMutex> m_mutex_in;
  std::unique_ptr<Poco::SharedMemory> m_region_out;
  std::unique_ptr<Poco::SharedMemory> m_region_in;
  std::vector<char> m_receive;
};
