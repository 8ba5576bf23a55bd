#include "kernel/netasio/CVmUdpData.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "foundation/VmClock.h"
#include "kernel/common/VmSpareStore.h"
#include "kernel/netasio/VmUdpKeyTable.h"
#include "kernel/session/c2s_header.h"

namespace {

constexpr int kTotalLengthOffset = 4;
constexpr int kTypeOffset = 8;
constexpr int kVersionOffset = 10;
constexpr int kFlagOffset = 11;
constexpr int kCheckOffset = 12;
constexpr int kScrambledHeaderBytes = 12; // bytes 4-15
constexpr int kScrambledPayloadBytes = 16;

// A NAT detection server's answer carries a server-message header whose
// decoded total length is in this range; nothing else is recognised by it.
constexpr uint32_t kNatAnswerMin = 24;
constexpr uint32_t kNatAnswerMax = 31;
// Header and the first body bytes that the answer's unscrambling covers.
constexpr int kNatAnswerArea = 24;

uint16_t read_le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void write_le16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

void udp_header_set_check(uint8_t* header) {
  write_le16(header + kCheckOffset, 0);
  uint32_t sum = 0;
  for (int k = 0; k < CVmUdpData::kHeaderSize; k += 2) {
    sum += static_cast<uint16_t>(~read_le16(header + k));
  }
  write_le16(header + kCheckOffset, static_cast<uint16_t>(sum));
}

bool udp_header_check_ok(const uint8_t* header) {
  uint32_t sum = 0;
  for (int k = 0; k < CVmUdpData::kHeaderSize; k += 2) {
    sum += static_cast<uint16_t>(~read_le16(header + k));
  }
  return static_cast<uint16_t>(sum) == 0;
}

void udp_keyed_xor(uint8_t* bytes, int n, uint16_t key) {
  const int count = std::min(n, kScrambledPayloadBytes);
  for (int k = 0; k < count; ++k) {
    bytes[k] ^= (k % 2 == 0) ? static_cast<uint8_t>(key) : static_cast<uint8_t>(key >> 8);
  }
}

CVmUdpData::CVmUdpData(int body_length) : m_body(static_cast<size_t>(std::max(body_length, 0))) {
  m_endpoint.sin_family = AF_INET;
  m_data.resize(m_body.size());
  // The total length starts as 16 in host order; every sender overwrites it.
  m_header[kTotalLengthOffset] = kHeaderSize;
  m_header[kVersionOffset] = 1;
}

namespace {
// Spent sending records, reused by sending_record(). A transport thread
// frames a datagram for every minipiece and mini request: allocating each
// record (and its buffer, above the sizes glibc keeps per thread) and
// freeing it on the writing thread cost malloc and free of a large block
// per datagram. Bounded: a burst beyond it is freed.
constexpr size_t kSpareRecords = 512;
// A record that grew past this keeps no buffer in the store.
constexpr size_t kSpareRoom = 4096;
VM::spare_store<std::unique_ptr<CVmUdpData>>& spare() {
  static auto* records = // used until exit
      new VM::spare_store<std::unique_ptr<CVmUdpData>>(kSpareRecords);
  return *records;
}
} // namespace

std::unique_ptr<CVmUdpData> CVmUdpData::sending_record() {
  std::unique_ptr<CVmUdpData> record = spare().take().value_or(nullptr);
  if (!record) return std::make_unique<CVmUdpData>(0);
  // As the constructor leaves it, the data buffer's room aside.
  record->CVmIoData::reset();
  record->m_lent = nullptr;
  record->m_lent_size = 0;
  record->m_endpoint = sockaddr_in{};
  record->m_endpoint.sin_family = AF_INET;
  record->m_header.fill(0);
  record->m_header[kTotalLengthOffset] = kHeaderSize;
  record->m_header[kVersionOffset] = 1;
  return record;
}

void CVmUdpData::give_back(std::unique_ptr<CVmUdpData> record) {
  if (!record || !record->m_body.empty() || record->m_data.capacity() > kSpareRoom) return;
  spare().keep(record);
}

size_t CVmUdpData::spare_records() { return spare().size(); }

void CVmUdpData::reset() {
  CVmIoData::reset();
  m_lent = nullptr;
  m_lent_size = 0;
  std::fill(m_body.begin(), m_body.end(), 0);
}

void CVmUdpData::set_address(const sockaddr_in& address) {
  m_endpoint = sockaddr_in{};
  m_endpoint.sin_family = AF_INET;
  m_endpoint.sin_port = address.sin_port;
  m_endpoint.sin_addr = address.sin_addr;
}

void CVmUdpData::set_payload(const uint8_t* bytes, int length) {
  m_data.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(length, 0)));
}

uint16_t CVmUdpData::type_field() const { return read_le16(m_header.data() + kTypeOffset); }

void CVmUdpData::set_type_field(uint16_t type) { write_le16(m_header.data() + kTypeOffset, type); }

void CVmUdpData::add_type(int type) {
  set_type_field(static_cast<uint16_t>(type_field() | static_cast<uint16_t>(type)));
}

bool CVmUdpData::has_type(int type) const {
  const auto wanted = static_cast<uint16_t>(type);
  return (type_field() & wanted) == wanted;
}

void CVmUdpData::set_length(int payload_length) {
  const auto total = static_cast<uint32_t>(payload_length + kHeaderSize);
  m_header[kTotalLengthOffset] = static_cast<uint8_t>(total >> 24);
  m_header[kTotalLengthOffset + 1] = static_cast<uint8_t>(total >> 16);
  m_header[kTotalLengthOffset + 2] = static_cast<uint8_t>(total >> 8);
  m_header[kTotalLengthOffset + 3] = static_cast<uint8_t>(total);
}

int64_t CVmUdpData::payload_length() const {
  const uint8_t* at = m_header.data() + kTotalLengthOffset;
  const uint32_t total = (static_cast<uint32_t>(at[0]) << 24) |
                         (static_cast<uint32_t>(at[1]) << 16) |
                         (static_cast<uint32_t>(at[2]) << 8) | at[3];
  return static_cast<int64_t>(total) - kHeaderSize;
}

uint16_t CVmUdpData::key() const {
  const int row = m_header[1] & 0x0F;
  const int column = m_header[1] >> 4;
  return static_cast<uint16_t>(
      VM::kUdpKeyTable[static_cast<size_t>(row * VM::kUdpKeyColumns + column)] ^
      read_le16(m_header.data() + 2));
}

void CVmUdpData::randomise_header(int row_count) {
  // Reseeded from the wall-clock second on every call, so headers randomised
  // within one second share word 0, salt and key. The generator is this
  // function's own: the process-wide C generator is not disturbed.
  const auto seconds = static_cast<uint32_t>(now_ms_absolute() / 1000);
  std::minstd_rand random(seconds);
  const uint32_t first = seconds + static_cast<uint32_t>(random());
  m_header[0] = static_cast<uint8_t>(first);
  m_header[1] = static_cast<uint8_t>(first >> 8);
  m_header[2] = static_cast<uint8_t>(first >> 16);
  m_header[3] = static_cast<uint8_t>(first >> 24);
  const int row =
      static_cast<int>((random() % static_cast<uint32_t>(std::max(row_count, 1))) + 1) & 0x0F;
  const int column = static_cast<int>(random() % 16);
  m_header[1] = static_cast<uint8_t>((column << 4) | row);
  m_header[kFlagOffset] = 1;
  udp_header_set_check(m_header.data());
}

void CVmUdpData::scramble(int row_count) { scramble_from(0, row_count); }

void CVmUdpData::scramble_from(size_t at, int row_count) {
  randomise_header(row_count);
  const uint16_t k = key();
  udp_keyed_xor(m_header.data() + 4, kScrambledHeaderBytes, k);
  udp_keyed_xor(reinterpret_cast<uint8_t*>(m_data.data()) + at,
                static_cast<int>(m_data.size() - at), k);
}

void CVmUdpData::unscramble() {
  const uint16_t k = key();
  udp_keyed_xor(m_header.data() + 4, kScrambledHeaderBytes, k);
  m_header[kFlagOffset] = m_header[kFlagOffset] != 0 ? 1 : 0;
  udp_keyed_xor(payload(), static_cast<int>(payload_size()), k);
}

void CVmUdpData::frame_payload_from(size_t at, int type, int row_count) {
  add_type(type);
  set_length(static_cast<int>(m_data.size() - at));
  udp_header_set_check(m_header.data());
  if (type == kTypeNatDetector) {
    std::swap(m_header[kTypeOffset], m_header[kTypeOffset + 1]);
  }
  if (row_count > 0) {
    scramble_from(at, row_count);
  }
}

void CVmUdpData::frame_for_sending(int type, int row_count) {
  frame_payload_from(0, type, row_count);
  m_data.insert(0, reinterpret_cast<const char*>(m_header.data()), m_header.size());
}

void CVmUdpData::frame_in_room(int type, int row_count) {
  frame_payload_from(kHeaderSize, type, row_count);
  std::copy(m_header.begin(), m_header.end(), m_data.begin());
}

bool CVmUdpData::split_received() {
  const auto received = static_cast<int64_t>(m_length);
  if (received < kHeaderSize || received > static_cast<int64_t>(m_body.size()) || m_body.empty()) {
    return false;
  }
  std::copy_n(m_body.begin(), kHeaderSize, m_header.begin());
  const auto rest = static_cast<size_t>(received - kHeaderSize);
  std::copy_n(m_body.begin() + kHeaderSize, rest, m_body.begin());
  m_data.assign(reinterpret_cast<const char*>(m_body.data()), rest);
  m_lent = nullptr;
  m_lent_size = 0;
  return true;
}

bool CVmUdpData::split_received(uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < static_cast<size_t>(kHeaderSize) || length > m_body.size()) {
    return false;
  }
  // The payload is not copied out of the reader's buffer: every datagram
  // of the port passed through here, and the observers copy what they keep.
  std::copy_n(bytes, kHeaderSize, m_header.begin());
  m_data.clear();
  m_lent = bytes + kHeaderSize;
  m_lent_size = length - kHeaderSize;
  m_length = static_cast<uint32_t>(length);
  return true;
}

int CVmUdpData::parse() {
  const uint32_t server_length = c2s_header_get_length(m_header.data());
  if (server_length >= kNatAnswerMin && server_length <= kNatAnswerMax) {
    // A detection server's answer: its address and port sit scrambled in the
    // first body bytes. An answer too short to hold them is refused instead
    // of being read past its end.
    if (payload_size() < static_cast<size_t>(kNatAnswerArea - kHeaderSize)) {
      return -1;
    }
    uint8_t* body = payload();
    uint8_t area[kNatAnswerArea];
    std::memcpy(area, m_header.data(), kHeaderSize);
    std::memcpy(area + kHeaderSize, body, kNatAnswerArea - kHeaderSize);
    c2s_header_unscramble(area, kNatAnswerArea); // a failed check is handed on too
    std::memcpy(body, area + kHeaderSize, 6);
    // Bytes 6-7 carry the answer's command, not the unscrambled payload: the
    // NAT detector tells its answers apart by it (1153, 1154) and the header
    // holds it nowhere else once the packet is retyped 1024.
    std::memcpy(body + 6, area + kTypeOffset, 2);
    set_type_field(kTypeNatDetector);
    return 0;
  }
  const int row = m_header[1] & 0x0F;
  if (row != 0) {
    unscramble();
    if (payload_length() != static_cast<int64_t>(payload_size())) {
      return -1;
    }
  }
  return udp_header_check_ok(m_header.data()) ? 0 : -1;
}
