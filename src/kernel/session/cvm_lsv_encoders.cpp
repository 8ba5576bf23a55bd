/*
 * Builds the login-server requests from the session state. Every encode follows one path: clear
 * the output, fill the fixed fields of a zeroed work area, append entries if the request has them,
 * then let finish add padding, write the header and copy the result out. The requests leave here
 * unscrambled, with an empty check value. Most encoders only read the state, but the heartbeat
 * encoder consumes the pending table that the heartbeat decoder fills.
 */
#include "kernel/session/cvm_lsv_encoders.h"

#include <cstdlib>
#include <cstring>

#include "kernel/session/vm_unified_header.h"

namespace lsv {
namespace {

// Has to hold the longest request, a heartbeat with 26 acknowledgements: 40 + 26 * 8 = 248 bytes.
// A full flux report takes only 46 + 10 * 6 = 106.
constexpr int kWorkArea = 256;
constexpr uint8_t kLoginMark = 0x5A; // 'Z'

using work_area = std::array<uint8_t, kWorkArea>;

enum class padding { none, random };

// p random bytes at `at`, p drawn as the low three bits of a random number.
int write_padding(uint8_t* at) {
  const int p = std::rand() & 0x7;
  for (int i = 0; i < p; ++i) at[i] = static_cast<uint8_t>(std::rand() & 0xFF);
  return p;
}

// Adds the padding (when asked) after `length` body bytes, writes the plain
// header and hands the whole request to `out`.
void finish(work_area& w, int length, padding pad, uint16_t command, uint16_t version, uint16_t sequence,
            std::vector<uint8_t>& out) {
  // Padding comes before the header because it counts in both length fields: 60 body bytes and 5
  // of padding put 65 in each.
  const int total = length + (pad == padding::random ? write_padding(w.data() + length) : 0);
  w[0] = w[1] = w[2] = 0;
  w[vm_unified_header::kCoveredLengthOffset] = static_cast<uint8_t>(total & 0xFF);
  vm_unified_header::write_u32(w.data() + vm_unified_header::kTotalLengthOffset, static_cast<uint32_t>(total));
  vm_unified_header::write_u16(w.data() + vm_unified_header::kCommandOffset, command);
  vm_unified_header::write_u16(w.data() + vm_unified_header::kVersionOffset, version);
  vm_unified_header::write_u16(w.data() + vm_unified_header::kSequenceOffset, sequence);
  w[14] = w[15] = 0;
  out.assign(w.begin(), w.begin() + total);
}

// A stored integer copied byte for byte (it already holds its wire order).
void copy_int(const c2s_value_store& store, int key, uint8_t* at) {
  int32_t value = 0;
  store.get_int(key, value);
  std::memcpy(at, &value, sizeof value);
}

void copy_data(const c2s_value_store& store, int key, uint8_t* at, int length) {
  store.get_data(key, at, length);
}

} // namespace

int cvm_login_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  work_area w{};
  const c2s_value_store& s = m_state.store;
  copy_data(s, kKeyPeerId, w.data() + 16, kPeerIdSize);
  copy_int(s, kKeyKernelVersion, w.data() + 36);
  copy_int(s, kKeyGlobalParam2, w.data() + 40);
  sockaddr_in local{};
  s.get(kKeyLocalAddress, local);
  // The stored address and port are already in network order, so their bytes go out as they are.
  std::memcpy(w.data() + 44, &local.sin_addr.s_addr, 4);
  std::memcpy(w.data() + 48, &local.sin_port, 2);
  copy_data(s, kKeyMacAddress, w.data() + 50, kMacSize);
  copy_data(s, kKeyNatType, w.data() + 56, 1);
  copy_data(s, kKeyModeFlag, w.data() + 57, 1);
  copy_data(s, kKeyClientCode, w.data() + 58, 1);
  w[59] = kLoginMark;
  finish(w, kLength, padding::random, get_command(), 2, sequence, out);
  return 0;
}

int cvm_logout_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  work_area w{};
  copy_data(m_state.store, kKeyPeerId, w.data() + 16, kPeerIdSize);
  finish(w, kLength, padding::random, get_command(), 1, sequence, out);
  return 0;
}

// Entries leave the table while the request is being built, before anything is sent, so a second
// encode does not repeat them. The key's high half is the command and its low half the message id:
// command 7 with id 2 is written as 7, then 2. Entries beyond max_count stay for the next call.
int cvm_heart_encoder::write_acknowledgements(uint8_t* at, int max_count) {
  int written = 0;
  auto it = m_state.pending.begin();
  while (it != m_state.pending.end() && written < max_count) {
    const uint64_t key = it->first;
    vm_unified_header::write_u32(at, static_cast<uint32_t>(key >> 32));
    vm_unified_header::write_u32(at + 4, static_cast<uint32_t>(key & 0xFFFFFFFFu));
    at += kAckSize;
    ++written;
    it = m_state.pending.erase(it);
  }
  return written;
}

int cvm_heart_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  work_area w{};
  copy_data(m_state.store, kKeyPeerId, w.data() + 16, kPeerIdSize);
  copy_data(m_state.store, kKeyModeFlag, w.data() + 36, 1);
  copy_data(m_state.store, kKeyClientCode, w.data() + 37, 1);
  const int acks = write_acknowledgements(w.data() + kLength, kMaxAcks);
  finish(w, kLength + acks * kAckSize, padding::none, get_command(), 3, sequence, out);
  return 0;
}

int cvm_flux_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  work_area w{};
  copy_data(m_state.store, kKeyPeerId, w.data() + 16, kPeerIdSize);
  vm_unified_header::write_u32(w.data() + 36, m_state.upload_kib);
  vm_unified_header::write_u32(w.data() + 40, m_state.download_kib);
  int n = 0;
  uint8_t* at = w.data() + kLength;
  for (const auto& [code, bytes] : m_state.location_flux) {
    // With twelve locations the two highest codes are left out. The state is const here, so
    // sending a report resets none of its counters.
    if (n == kMaxEntries) break;
    vm_unified_header::write_u16(at, code);
    vm_unified_header::write_u32(at + 2, bytes / 1024);
    at += kEntrySize;
    ++n;
  }
  // The entry count sits ahead of the entries but is known only after the loop, so it is filled in
  // last.
  vm_unified_header::write_u16(w.data() + 44, static_cast<uint16_t>(n));
  finish(w, kLength + n * kEntrySize, padding::none, get_command(), 2, sequence, out);
  return 0;
}

// A null content id is stored as 20 zero bytes. The contents stay in the encoder after encode, so
// each later request repeats them until the next call.
int cvm_report_encoder::set_report(const uint8_t* content_id, uint16_t first, uint16_t second) {
  if (content_id != nullptr) {
    std::memcpy(m_content_id.data(), content_id, kContentIdSize);
  } else {
    m_content_id.fill(0);
  }
  m_first = first;
  m_second = second;
  return 0;
}

int cvm_report_encoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  work_area w{};
  copy_data(m_state.store, kKeyPeerId, w.data() + 16, kPeerIdSize);
  std::memcpy(w.data() + 36, m_content_id.data(), kContentIdSize);
  vm_unified_header::write_u16(w.data() + 56, m_first);
  vm_unified_header::write_u16(w.data() + 58, m_second);
  // Bytes 60 to 63 are never written and keep the work area's zeros; they are the reserved ones
  // counted in kLength.
  finish(w, kLength, padding::random, get_command(), 1, sequence, out);
  return 0;
}

} // namespace lsv
