#pragma once
// Small shared pieces of the reliable-UDP transport: connection and
// sub-piece keys, connection states, completion kinds, the interval timer
// the set and the connections use, and the dump helper (category 1 carries
// every reliable-UDP dump line).

#include <cstdint>
#include <string>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace udpt {

// Connection states shared by a connection and its set-up session.
enum ConnState : int32_t {
  kWaitSyn = 1, // peer-initiated, nothing received yet
  kSynSent = 2, // this side initiated
  kAckSent = 3, // peer-initiated, our ACK is out
  kEstablished = 4,
  kFailed = 5,
};

// Build modes of a connection.
inline constexpr int32_t kModeInitiative = 4096;
inline constexpr int32_t kModePassive = 4097;

// Completion kinds reported to the socket layer.
enum CompleteKind : int32_t {
  kCompleteAccept = 0,
  kCompleteConnect = 1,
  kCompleteSend = 2,
  kCompleteRecv = 3,
};

// Operations the upper layer posts into a connection.
inline constexpr int kPostSend = 2;
inline constexpr int kPostRecv = 3;

// Node types with a meaning of their own on a connection.
inline constexpr int32_t kNodeRequest = 6;
inline constexpr int32_t kNodePiece = 7;
inline constexpr int32_t kNodeFirstMessage = 9;
inline constexpr int32_t kNodeControl = -1;

inline constexpr int kDumpCategory = 1;

// An address (network order) written as dotted text in a dump line, built
// only when the line is: dump lines sit on the per-datagram paths.
struct dotted {
  explicit dotted(uint32_t a) : address(a) {}
  uint32_t address;
};
template <typename T> const T& dump_arg(const T& value) { return value; }
inline std::string dump_arg(const dotted& value) { return ip_to_string(value.address); }

} // namespace udpt

// Connection key: address (network order) in the high 32 bits, port
// (network order) in the low 16.
inline uint64_t get_ip_port_idx(uint32_t address, uint16_t port) {
  return (static_cast<uint64_t>(address) << 32) | port;
}
inline uint32_t key_address(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
inline uint16_t key_port(uint64_t key) { return static_cast<uint16_t>(key & 0xFFFF); }

// Sub-piece key: offset in the high 32 bits, piece index in the low 32.
inline uint64_t get_subpiece_idx(uint32_t piece, uint32_t offset) {
  return (static_cast<uint64_t>(offset) << 32) | piece;
}

// An interval timer on the kernel clock: the first true comes one full
// interval after construction, then one interval after each true.
class local_timer {
public:
  explicit local_timer(int64_t interval) : m_interval(interval), m_last(now_ms()) {}
  bool is_timer_out() {
    const int64_t now = now_ms();
    if (now - m_last < m_interval) return false;
    m_last = now;
    return true;
  }

private:
  int64_t m_interval;
  int64_t m_last;
};

// Writes a reliable-UDP dump line; the text is built only when the category
// is switched on.
template <typename... Args> void udpt_dump(const char* fmt, const Args&... args) {
  if (dump_enabled(udpt::kDumpCategory))
    dump_write(udpt::kDumpCategory, VM::format(fmt, udpt::dump_arg(args)...));
}
