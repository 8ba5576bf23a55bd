#pragma once
// peer_id_t: the 20-byte traits peer id the kernel builds for itself and reads
// from other peers. Its bytes are a wire layout; 16- and 32-bit fields are
// little-endian at fixed offsets:
//
//   0 random byte A        1 random byte B        2-3 check word
//   4 zero                 5 port byte            6-7 version
//   8-9 checksum word      10-11 MAC bytes 0-1    12-13 MAC bytes 2-3
//   14-17 flags (32 bits; the upper half is the word at 16)
//   18-19 MAC bytes 4-5
//
// Flag bits: 4 traits present, 5 option bit, 6-10 NAT type, 11 peer-track,
// 12 set by the builder, 16-31 the mark word (bits 24-27 an IP region).
// The check word (XOR of the words at 10, 12, 18) tells whether the id carries
// traits at all; readers trust nothing of an id whose check word is wrong.
//
// The builder steps return the id so that they chain; call set_mac first (the
// check word depends on it) and update_checksum last.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel/common/VmPeer.h"

class peer_id_t {
public:
  static constexpr size_t kSize = 20;
  static constexpr uint16_t kMarkStandard = 0x9D0A; // 40202
  static constexpr uint16_t kMarkVariant = 0x9D86;  // 40326
  static constexpr uint16_t kPresetFlags = 0xA224;  // 41508
  static constexpr int32_t kKindTraits = 11;
  static constexpr int32_t kKindPlain = 1;

  // Initial value of the low flags word (bytes 14-15).
  enum class Flags { kZero, kPreset };
  // Initial value of the mark word (bytes 16-17).
  enum class Mark { kStandard, kVariant };

  explicit peer_id_t(Flags flags = Flags::kZero, Mark mark = Mark::kStandard);
  // Starts from the default id and copies min(length, 20) bytes over it
  // without zero-filling the rest.
  peer_id_t(const void* bytes, size_t length);

  const uint8_t* data() const { return m_bytes.data(); }
  static constexpr size_t size() { return kSize; }
  VM::peer as_peer() const { return VM::peer(m_bytes.data(), kSize); }

  friend bool operator==(const peer_id_t& a, const peer_id_t& b) { return a.m_bytes == b.m_bytes; }
  friend bool operator!=(const peer_id_t& a, const peer_id_t& b) { return !(a == b); }

  // --- builder steps ---
  // MAC words from the first 6 bytes; a shorter MAC changes nothing.
  peer_id_t& set_mac(const uint8_t* mac, size_t length);
  // Port byte: XOR of the four bytes of `value`.
  peer_id_t& set_port(uint32_t value);
  // With `traits` or `option` on: flag bit 5 := option, check word set,
  // byte B := (min(r2, 2^(s+8)) >> s) mod 256 with s = 20 (option) or 13,
  // byte A := (min(r1, 2^20) >> 12) mod 256. With both off: bytes 0-3 become
  // "exbc" and the id carries no valid check word.
  peer_id_t& apply_random(uint32_t r1, uint32_t r2, bool traits, bool option);
  peer_id_t& set_flag4(bool on) { return set_flag_bit(4, on); }
  peer_id_t& set_flag5(bool on) { return set_flag_bit(5, on); }
  peer_id_t& set_flag11(bool on) { return set_flag_bit(11, on); }
  peer_id_t& set_flag12() { return set_flag_bit(12, true); }
  peer_id_t& set_version(uint16_t version);
  // Low 4 bits of region into flag bits 24-27, low 5 bits of nat into 6-10.
  peer_id_t& set_region_and_nat(uint32_t region, uint32_t nat);
  // Checksum word: XOR of the words at 6, 10, 12, 14, 16, 18.
  peer_id_t& update_checksum();

  // --- readers ---
  int32_t kind() const;
  bool is_valid() const { return kind() == kKindTraits; }
  uint16_t version() const;
  bool version_above_15() const { return version() > 15; }
  bool version_above_16() const { return version() > 16; }
  bool flag4() const;
  bool flag5() const { return flag_bit(5); }
  bool flag11() const;
  bool flag12() const;
  uint32_t flags() const;
  uint32_t nat_type() const { return (flags() >> 6) & 0x1F; }
  uint32_t ip_region() const { return (flags() >> 24) & 0x0F; }
  uint16_t word_at(size_t offset) const;

private:
  void put_word(size_t offset, uint16_t value);
  uint16_t check_word() const;
  peer_id_t& set_flag_bit(int bit, bool on);
  bool flag_bit(int bit) const { return ((flags() >> bit) & 1U) != 0; }
  void put_flags(uint32_t value);

  std::array<uint8_t, kSize> m_bytes{};
};
