#pragma once
// The login-server session's six requests. Each is built in a zeroed
// 256-byte work area: body from offset 16, then (for the padded ones) 0 to 7
// random bytes, then the plain header (bytes 0-2 zero, byte 3 the total
// length modulo 256, total length, command, version, sequence, check value
// zero). Values missing from the session's store go out as zero bytes.
//
// Encoders hold a reference to their session's state, which outlives them
// (the task manager owns both); used on the session thread.

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/session/ic2s_msg_encoder.h"
#include "kernel/session/lsv_session_state.h"

namespace lsv {

// Login (513, version 2): peer id, kernel version, global parameter 2, local
// address and port, MAC, NAT type, mode flag, client code, 'Z'; 60 + p bytes.
class cvm_login_encoder : public ic2s_msg_encoder {
public:
  static constexpr int kLength = 60;
  explicit cvm_login_encoder(const session_state& state) : ic2s_msg_encoder(kCmdLogin), m_state(state) {}
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;

private:
  const session_state& m_state;
};

// Logout (514, version 1): peer id; 36 + p bytes.
class cvm_logout_encoder : public ic2s_msg_encoder {
public:
  static constexpr int kLength = 36;
  explicit cvm_logout_encoder(const session_state& state) : ic2s_msg_encoder(kCmdLogout), m_state(state) {}
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;

private:
  const session_state& m_state;
};

// Heartbeat (515, version 3): peer id, mode flag, client code, then one
// (command, message id) acknowledgement per pending server message; 40 + 8n
// bytes, no padding.
class cvm_heart_encoder : public ic2s_msg_encoder {
public:
  static constexpr int kLength = 40;
  static constexpr int kAckSize = 8;
  // Acknowledgements one request carries: the request must stay below 256
  // bytes, whose covered length (the total modulo 256) would be 0.
  static constexpr int kMaxAcks = 26;
  explicit cvm_heart_encoder(session_state& state) : ic2s_msg_encoder(kCmdHeartbeat), m_state(state) {}
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;
  // Writes pending messages in key order as (command, message id) at `at`,
  // removing each written entry, delivered or not; at most max_count. The
  // number written.
  int write_acknowledgements(uint8_t* at, int max_count);

private:
  session_state& m_state;
};

// Flux report (516, version 2): peer id, unacknowledged upload and download
// KiB, then up to 10 (location code, KiB) entries in code order; 46 + 6n
// bytes, no padding.
class cvm_flux_encoder : public ic2s_msg_encoder {
public:
  static constexpr int kLength = 46;
  static constexpr int kEntrySize = 6;
  static constexpr int kMaxEntries = 10;
  explicit cvm_flux_encoder(const session_state& state) : ic2s_msg_encoder(kCmdFlux), m_state(state) {}
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;

private:
  const session_state& m_state;
};

// Buffering (517) and pause (518) reports, version 1: peer id, content id,
// two values, four reserved bytes; 64 + p bytes.
class cvm_report_encoder : public ic2s_msg_encoder {
public:
  static constexpr int kLength = 64;
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;
  // Stores the report's contents (content id: 20 bytes); 0.
  int set_report(const uint8_t* content_id, uint16_t first, uint16_t second);

protected:
  cvm_report_encoder(uint16_t command, const session_state& state) : ic2s_msg_encoder(command), m_state(state) {}

private:
  const session_state& m_state;
  std::array<uint8_t, kContentIdSize> m_content_id{};
  uint16_t m_first = 0;
  uint16_t m_second = 0;
};

class cvm_buff_encoder : public cvm_report_encoder {
public:
  explicit cvm_buff_encoder(const session_state& state) : cvm_report_encoder(kCmdBuffering, state) {}
};

class cvm_pause_encoder : public cvm_report_encoder {
public:
  explicit cvm_pause_encoder(const session_state& state) : cvm_report_encoder(kCmdPause, state) {}
};

} // namespace lsv
