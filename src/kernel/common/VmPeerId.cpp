#include "kernel/common/VmPeerId.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kCheckOffset = 2;
constexpr size_t kPortOffset = 5;
constexpr size_t kVersionOffset = 6;
constexpr size_t kChecksumOffset = 8;
constexpr size_t kMacOffsets[3] = {10, 12, 18};
constexpr size_t kFlagsOffset = 14;
constexpr size_t kMarkOffset = 16;
} // namespace

peer_id_t::peer_id_t(Flags flags, Mark mark) {
  if (flags == Flags::kPreset) put_word(kFlagsOffset, kPresetFlags);
  put_word(kMarkOffset, mark == Mark::kVariant ? kMarkVariant : kMarkStandard);
}

peer_id_t::peer_id_t(const void* bytes, size_t length) : peer_id_t() {
  if (bytes != nullptr) std::memcpy(m_bytes.data(), bytes, std::min(length, kSize));
}

uint16_t peer_id_t::word_at(size_t offset) const {
  return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
}

void peer_id_t::put_word(size_t offset, uint16_t value) {
  m_bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  m_bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t peer_id_t::flags() const {
  return static_cast<uint32_t>(word_at(kFlagsOffset)) |
         (static_cast<uint32_t>(word_at(kMarkOffset)) << 16);
}

void peer_id_t::put_flags(uint32_t value) {
  put_word(kFlagsOffset, static_cast<uint16_t>(value & 0xFFFF));
  put_word(kMarkOffset, static_cast<uint16_t>(value >> 16));
}

uint16_t peer_id_t::check_word() const {
  return static_cast<uint16_t>(word_at(kMacOffsets[0]) ^ word_at(kMacOffsets[1]) ^
                               word_at(kMacOffsets[2]));
}

peer_id_t& peer_id_t::set_flag_bit(int bit, bool on) {
  const uint32_t mask = 1U << bit;
  put_flags(on ? (flags() | mask) : (flags() & ~mask));
  return *this;
}

peer_id_t& peer_id_t::set_mac(const uint8_t* mac, size_t length) {
  if (mac == nullptr || length < 6) return *this;
  for (size_t i = 0; i < 3; ++i) {
    m_bytes[kMacOffsets[i]] = mac[2 * i];
    m_bytes[kMacOffsets[i] + 1] = mac[2 * i + 1];
  }
  return *this;
}

peer_id_t& peer_id_t::set_port(uint32_t value) {
  m_bytes[kPortOffset] =
      static_cast<uint8_t>((value ^ (value >> 8) ^ (value >> 16) ^ (value >> 24)) & 0xFF);
  return *this;
}

peer_id_t& peer_id_t::apply_random(uint32_t r1, uint32_t r2, bool traits, bool option) {
  if (!traits && !option) {
    std::memcpy(m_bytes.data(), "exbc", 4);
    return *this;
  }
  set_flag5(option);
  const unsigned shift = option ? 20 : 13;
  put_word(kCheckOffset, check_word());
  const uint64_t b = std::min<uint64_t>(r2, uint64_t{1} << (shift + 8)) >> shift;
  const uint64_t a = std::min<uint64_t>(r1, uint64_t{1} << 20) >> 12;
  m_bytes[1] = static_cast<uint8_t>(b % 256);
  m_bytes[0] = static_cast<uint8_t>(a % 256);
  return *this;
}

peer_id_t& peer_id_t::set_version(uint16_t version) {
  put_word(kVersionOffset, version);
  return *this;
}

peer_id_t& peer_id_t::set_region_and_nat(uint32_t region, uint32_t nat) {
  uint32_t f = flags();
  f = (f & ~(0x0FU << 24)) | ((region & 0x0FU) << 24);
  f = (f & ~(0x1FU << 6)) | ((nat & 0x1FU) << 6);
  put_flags(f);
  return *this;
}

peer_id_t& peer_id_t::update_checksum() {
  const uint16_t sum = static_cast<uint16_t>(word_at(6) ^ word_at(10) ^ word_at(12) ^ word_at(14) ^
                                             word_at(16) ^ word_at(18));
  put_word(kChecksumOffset, sum);
  return *this;
}

int32_t peer_id_t::kind() const {
  return word_at(kCheckOffset) == check_word() ? kKindTraits : kKindPlain;
}

uint16_t peer_id_t::version() const { return is_valid() ? word_at(kVersionOffset) : 0; }

bool peer_id_t::flag4() const { return is_valid() && version() != 0 && flag_bit(4); }

bool peer_id_t::flag11() const { return is_valid() && version() >= 5 && flag_bit(11); }

bool peer_id_t::flag12() const {
  const uint16_t v = version();
  return is_valid() && (v == 7 || v >= 11) && flag_bit(12);
}
