#pragma once
// IPv4 addresses, host-name lookups, socket helpers, 64-bit byte order, piece
// arithmetic, the device's own IPv4 address and the connection counter.
// IPv4 addresses are 32-bit values in network byte order; ports 16-bit.

#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Dotted text of an address.
std::string ip_to_string(uint32_t address);
std::string ip_to_string2(int32_t address);
// The address of a dotted quad ("a.b.c.d", decimal); all bits set for any
// other text (note: "255.255.255.255" gives the same value).
uint32_t ip_from_string(const std::string& text);
uint32_t ip_from_wstring(const std::wstring& text);

// An IPv4 socket address; both arguments are already in network order.
sockaddr_in make_sockaddr(uint32_t address, uint16_t port);

// Host-name lookups (IPv4 only). A dotted quad is answered without a lookup;
// a name is looked up by the system resolver under the resolver lock, one at
// a time, the caller waiting for the answer.
// The first address of `host` with `port` (network order); address 0 when the
// name does not resolve.
sockaddr_in resolve_sockaddr(const std::string& host, uint16_t port);
// The first address of `host`, or 0.
uint32_t resolve_host(const std::string& host);
// Appends every IPv4 address of `host` in the system's order and returns how
// many; 0 (list unchanged) for an empty name or a failed lookup.
int resolve_host_all(const std::string& host, std::vector<uint32_t>& addresses);
// Replaces the system resolver (tests); an empty function restores it. The
// function runs on the caller's thread, under the resolver lock.
using HostLookupFunction = std::function<std::vector<uint32_t>(const std::string& host)>;
void resolver_set_lookup(HostLookupFunction lookup);

// 64-bit values between host and network byte order.
uint64_t hton64(uint64_t value);
uint64_t ntoh64(uint64_t value);

// Closes the descriptor; 0. Prefer VM::UniqueFd for owned sockets.
int socket_close(int fd);
// Adds O_NONBLOCK to the descriptor's status flags; 0 or -1.
int socket_set_nonblocking(int fd);
// Whether `fd` has something to read (or, for a listening socket, a
// connection to accept) right now, without waiting.
bool socket_readable_now(int fd);

// Failures of non-blocking sockets that mean "try again later" rather than a
// broken connection.
inline bool socket_error_would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
inline bool socket_error_in_progress(int error) { return error == EINPROGRESS; }
inline bool socket_error_address_in_use(int error) { return error == EADDRINUSE; }

// The piece: the unit of piece_count, 262144 bytes. Byte o of a task is in
// piece o >> kPieceShift, at o & kPieceMask in it. These are the kernel's only
// spellings of the piece's size, shift and mask.
inline constexpr int64_t kPieceSize = 262144;
inline constexpr uint32_t kPieceShift = 18;
inline constexpr uint64_t kPieceMask = kPieceSize - 1;
static_assert((int64_t{1} << kPieceShift) == kPieceSize);
static_assert(kPieceMask == (uint64_t{1} << kPieceShift) - 1);
// The sub-piece: the unit of transfer, request and sub-piece bitmap, 16384
// bytes, 16 to a piece (a last piece's remainder is one shorter sub-piece);
// offset o in a piece is in sub-piece o >> kSubPieceShift.
inline constexpr uint32_t kSubPieceSize = 16384;
inline constexpr uint32_t kSubPieceShift = 14;
inline constexpr uint32_t kSubPiecesPerPiece = kPieceSize / kSubPieceSize;
static_assert((uint32_t{1} << kSubPieceShift) == kSubPieceSize);
static_assert(kPieceSize % kSubPieceSize == 0);
static_assert(kSubPiecesPerPiece == (uint32_t{1} << (kPieceShift - kSubPieceShift)));
// Pieces needed to hold `size` bytes, rounded up; 0 for 0 (and below).
int64_t piece_count(int64_t size);

// The device's IPv4 address: of the first 16 configured interfaces, the last
// one that reports an IPv4 address. 0 when none does or they cannot be read.
uint32_t local_ipv4_address();
// The selection rule of local_ipv4_address over an interface list.
uint32_t select_local_ipv4(std::span<const ifreq> interfaces);

namespace VM {

// A counter of things in progress and the highest value it has reached.
// Shared between threads; all operations are atomic.
struct counter {
  std::atomic<uint32_t> value{0};
  std::atomic<uint32_t> maximum{0};
};

} // namespace VM

// Adds 1 and raises the maximum to the new value when higher; the new value.
uint32_t counter_increment_track_max(VM::counter& c);
// Subtracts 1; the new value.
uint32_t counter_decrement(VM::counter& c);
uint32_t counter_value(const VM::counter& c);
// The process-wide counter of peer connection attempts in progress.
VM::counter& connecting_counter();
