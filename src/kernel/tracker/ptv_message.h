#pragma once
// Messages between the kernel and a peer-tracker server: a 16-byte scrambled
// header (total length, type, version 1, sequence; big-endian) followed, for
// client messages, by the 20-byte peer id and the body. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ptv {

// Client message types.
enum message_type : int32_t {
  kMsgLogin = 7, kMsgHeartbeat = 8, kMsgLogout = 9, kMsgReport = 10, kMsgRemove = 11,
};
// Server reply types; any other type is ignored.
enum reply_type : int32_t {
  kReplyRedirect = 114, kReplyLoginAccepted = 135, kReplyHeartbeat = 136, kReplyFailed = 137,
  kReplyReportAck = 138, kReplyRemoveAck = 139,
};

constexpr size_t kReportEntrySize = 24;
constexpr size_t kRemoveEntrySize = 20;
constexpr size_t kMaxPadding = 7;

// One message to send or one decoded reply.
struct ptv_command_data {
  int32_t type = 0;
  uint16_t sequence = 0;
  uint8_t peer_id[20] = {};
  // Login body (7); the entry count, big-endian, in bytes 0-3 (10, 11); or the
  // reply's values from offset 16 (zero where the reply was shorter).
  uint8_t fixed[24] = {};
  std::string body; // entries of a report or remove
};

// The covered (scrambled) length of a client message type; 0 for an unknown type.
int covered_length(int32_t type);
// Builds the message: header, peer id, body and, for types 7-9, 0-7 random
// padding bytes; scrambled over the covered length. Empty for an unknown type.
std::string encode_ptv_message(const ptv_command_data& command);
// Reads one message from the front of `data`. Returns the bytes it takes
// (the total length), 0 when the message is not complete yet, -1 when the
// bytes cannot start a message (a total length below 16). A wrong check
// value does not reject a reply.
int decode_ptv_message(const uint8_t* data, size_t n, ptv_command_data& out);

// Big-endian helpers over the fixed field.
uint32_t fixed_u32(const ptv_command_data& c, size_t offset);
uint16_t fixed_u16(const ptv_command_data& c, size_t offset);

} // namespace ptv
