#pragma once
// What the login-server session's tasks, encoders, decoders and pass share:
// the value store the requests are filled from, the settings the login
// reply gives, the flux totals and the server messages waiting for delivery
// and acknowledgement. One per session (its task manager owns it); used on
// the session thread, except by the last flux report of a logout.

#include <cstdint>
#include <map>
#include <vector>

#include "kernel/session/c2s_value_store.h"

namespace lsv {

// Value-store keys.
inline constexpr int kKeyServerAddress = 0; // socket address of the login server
inline constexpr int kKeyLocalAddress = 1;  // socket address of the kernel
inline constexpr int kKeyPeerId = 2;        // 20 bytes
inline constexpr int kKeyNatType = 3;       // 1 byte
inline constexpr int kKeyGlobalParam2 = 4;  // int, bytes already in wire order
inline constexpr int kKeyMacAddress = 5;    // 6 bytes
inline constexpr int kKeyKernelVersion = 6; // int, the four version numbers in written order
inline constexpr int kKeyModeFlag = 7;      // 1 byte: 0 active mode, 1 otherwise
inline constexpr int kKeyExtra = 8;         // int: extra value of the last login reply
inline constexpr int kKeyClientCode = 11;   // 1 byte

inline constexpr int kPeerIdSize = 20;
inline constexpr int kMacSize = 6;
inline constexpr int kContentIdSize = 20;

// Request commands.
inline constexpr uint16_t kCmdLogin = 513;
inline constexpr uint16_t kCmdLogout = 514;
inline constexpr uint16_t kCmdHeartbeat = 515;
inline constexpr uint16_t kCmdFlux = 516;
inline constexpr uint16_t kCmdBuffering = 517;
inline constexpr uint16_t kCmdPause = 518;

// Reply commands.
inline constexpr uint16_t kReplyLogin = 641;
inline constexpr uint16_t kReplyHeartbeat = 643;
inline constexpr uint16_t kReplyFlux = 644;
inline constexpr uint16_t kReplyBuffering = 645;
inline constexpr uint16_t kReplyPause = 646;
inline constexpr uint16_t kReplyRelogin = 647;
inline constexpr uint16_t kReplyRedirect = 655;

// Task keys: the key of each task in the task map, also the inbox key of its
// replies.
inline constexpr int kTaskKeyLogin = 0;
inline constexpr int kTaskKeyHeartbeat = 1;
inline constexpr int kTaskKeyFlux = 2;
inline constexpr int kTaskKeyLogout = 3;
inline constexpr int kTaskKeyBuffering = 4;
inline constexpr int kTaskKeyPause = 5;
inline constexpr int kTaskKeyRelogin = 6;

// Task types.
inline constexpr int kTypeLogin = 0;
inline constexpr int kTypeHeartbeat = 1;
inline constexpr int kTypeLogout = 3;
inline constexpr int kTypeRedirected = 4; // a login task whose reply was a redirect
inline constexpr int kTypeRelogin = 5;
inline constexpr int kTypeFlux = 6;
inline constexpr int kTypeBuffering = 7;
inline constexpr int kTypePause = 8;

// A server message relayed in a heartbeat answer, until it is acknowledged.
struct pending_message {
  int32_t argument = 0; // -1 once delivered
  std::vector<uint8_t> text;
};

// Key: command in the high 32 bits, message id in the low 32 bits.
using pending_table = std::map<uint64_t, pending_message>;

inline uint64_t pending_key(uint32_t command, uint32_t message_id) {
  return (static_cast<uint64_t>(command) << 32) | message_id;
}

struct session_state {
  c2s_value_store store;
  uint16_t server_port = 0;
  int32_t backoff_ms = 0;
  uint8_t heartbeat_miss_limit = 0;
  uint32_t heartbeat_interval_ms = 0;
  uint32_t flux_interval_ms = 0;
  // KiB not yet acknowledged by a flux answer.
  uint32_t upload_kib = 0;
  uint32_t download_kib = 0;
  // Location code to bytes downloaded from there.
  std::map<uint16_t, uint32_t> location_flux;
  pending_table pending;
};

} // namespace lsv
