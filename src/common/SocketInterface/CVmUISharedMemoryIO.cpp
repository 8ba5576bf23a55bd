/*
 * Moves the transport's framed bytes through two named shared-memory regions, one for each
 * direction, each with its own named mutex. After init the thread's passes call send_bytes, which
 * appends behind the bytes already counted in the outgoing region, and recv_bytes, which takes all
 * counted bytes from the incoming one and sets its count to 0. When a mutex is not obtained in
 * time, the bytes wait for a later pass.
 */
#include "common/SocketInterface/CVmUISharedMemoryIO.h"

#include <Poco/Exception.h>
#include <Poco/NamedMutex.h>
#include <Poco/SharedMemory.h>

#include <cstring>
#include <thread>

#include "foundation/VmClock.h"

namespace {

uint32_t read_used(const char* region) {
  uint32_t used = 0;
  std::memcpy(&used, region, sizeof(used));
  return used;
}

void write_used(char* region, uint32_t used) { std::memcpy(region, &used, sizeof(used)); }

// Takes the mutex, yielding between tries, within timeout_ms of kernel time.
// A mutex that fails counts as not taken: neither side then touches the region.
class TimedLock {
public:
  TimedLock(Poco::NamedMutex& mutex, int64_t timeout_ms) : m_mutex(mutex) {
    const int64_t deadline = now_ms() + timeout_ms;
    try {
      // The try comes before the clock check, so at least one attempt is made whatever the
      // timeout.
      while (!(m_locked = m_mutex.tryLock()) && now_ms() < deadline)
        std::this_thread::yield();
    } catch (const Poco::Exception&) {
      m_locked = false;
    }
  }
  ~TimedLock() {
    if (m_locked) m_mutex.unlock();
  }
  TimedLock(const TimedLock&) = delete;
  TimedLock& operator=(const TimedLock&) = delete;
  bool locked() const { return m_locked; }

private:
  Poco::NamedMutex& m_mutex;
  bool m_locked = false;
};

} // namespace

CVmUISharedMemoryIO::CVmUISharedMemoryIO() : m_receive(kRegionSize) {}

// The thread must end here: the base destructor's own stop() would come after the mutexes and
// regions it uses are destroyed.
CVmUISharedMemoryIO::~CVmUISharedMemoryIO() { stop(); }

int32_t CVmUISharedMemoryIO::init() {
  try {
    m_mutex_out = std::make_unique<Poco::NamedMutex>("mutex_ui_to_kernel");
    m_mutex_in = std::make_unique<Poco::NamedMutex>("mutex_kernel_to_ui");
    m_region_out = std::make_unique<Poco::SharedMemory>("map_file_ui_to_kernel", kRegionSize,
                                                        Poco::SharedMemory::AM_WRITE);
    m_region_in = std::make_unique<Poco::SharedMemory>("map_file_kernel_to_ui", kRegionSize,
                                                       Poco::SharedMemory::AM_WRITE);
  } catch (const Poco::Exception&) {
    // Drops a half-made pair, so that send_bytes and recv_bytes find no region and return -1.
    m_region_out.reset();
    m_region_in.reset();
    return -1;
  }
  // The counts are zeroed before the thread starts, so its first pass does not take leftover bytes
  // for new ones.
  write_used(m_region_out->begin(), 0);
  write_used(m_region_in->begin(), 0);
  start_thread();
  return 0;
}

int32_t CVmUISharedMemoryIO::send_bytes() {
  if (!m_region_out) return -1;
  // The room is 4194304 - 20 = 4194284 bytes. A buffer of 4194285 would not fit even in an empty
  // region, so waiting could not help.
  if (m_send_buffer.size() >= kRegionSize - kDataOffset + 1) {
    m_send_buffer.clear();
    return -1;
  }
  TimedLock lock(*m_mutex_out, kLockTimeoutMs);
  if (!lock.locked()) return 0;
  char* region = m_region_out->begin();
  const uint32_t used = read_used(region);
  // The first test keeps the subtraction in the second from wrapping below zero. With used at
  // 4194000, 284 bytes still fit.
  if (used > kRegionSize - kDataOffset || m_send_buffer.size() > kRegionSize - kDataOffset - used)
    return 0; // does not fit yet: the bytes wait
  std::memcpy(region + kDataOffset + used, m_send_buffer.data(), m_send_buffer.size());
  write_used(region, used + static_cast<uint32_t>(m_send_buffer.size()));
  m_send_buffer.clear();
  return 0;
}

int32_t CVmUISharedMemoryIO::recv_bytes() {
  if (!m_region_in) return -1;
  TimedLock lock(*m_mutex_in, kLockTimeoutMs);
  if (!lock.locked()) return 0;
  char* region = m_region_in->begin();
  const uint32_t used = read_used(region);
  if (used == 0) return 0;
  if (used > kRegionSize - kDataOffset) { // more than the region can hold: drop
    write_used(region, 0);
    return 0;
  }
  m_recv_buffer.append(region + kDataOffset, used);
  write_used(region, 0);
  return 0;
}
