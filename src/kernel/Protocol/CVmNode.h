#pragma once
// CVmNode: one peer message in memory, the unit of every peer send queue and
// of the transport boundary. A codec (IProtocol) fills it from a wire frame
// or writes it as one.
//
// The argument area is 100 bytes, zeroed at construction. The codecs use its
// first five 32-bit words w0..w4 (and narrower views of them); the peer layers
// keep their own per-message data in the rest.
//
// Ownership: the node owns its payload. Nodes move but do not copy: moving
// (or assign()) carries every field and takes the payload, leaving the
// source with none. The payload length normally equals the payload's size;
// only a media-server piece header decoded before its data arrived declares
// a payload_len with no bytes attached (the transmit delivers the data).
// Not synchronised: one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CVmNode {
public:
  static constexpr size_t kArgBytes = 100;
  static constexpr size_t kWords = kArgBytes / 4;

  CVmNode() = default;
  explicit CVmNode(int32_t node_type) : type(node_type) {}
  virtual ~CVmNode() = default;

  CVmNode(const CVmNode&) = delete;
  CVmNode& operator=(const CVmNode&) = delete;
  CVmNode(CVmNode&& other) noexcept { assign(other); }
  CVmNode& operator=(CVmNode&& other) noexcept {
    if (this != &other) assign(other);
    return *this;
  }
  // Copies every field of `other` and takes its payload (other keeps none).
  void assign(CVmNode& other) noexcept;

  // --- argument words (host values) ---
  // REQUIRES: i < kWords.
  uint32_t w(size_t i) const;
  void set_w(size_t i, uint32_t value);
  uint16_t w_lo(size_t i) const { return static_cast<uint16_t>(w(i)); }
  uint16_t w_hi(size_t i) const { return static_cast<uint16_t>(w(i) >> 16); }
  void set_w_lo(size_t i, uint16_t v) { set_w(i, (w(i) & 0xFFFF0000u) | v); }
  void set_w_hi(size_t i, uint16_t v) { set_w(i, (w(i) & 0x0000FFFFu) | (uint32_t{v} << 16)); }
  // Bits 16..23 of word i.
  uint8_t w_b2(size_t i) const { return static_cast<uint8_t>(w(i) >> 16); }
  void set_w_b2(size_t i, uint8_t v) { set_w(i, (w(i) & 0xFF00FFFFu) | (uint32_t{v} << 16)); }
  // Words i and i+1 read as one 64-bit value (word i is the low half).
  uint64_t w64(size_t i) const { return uint64_t{w(i)} | (uint64_t{w(i + 1)} << 32); }
  void set_w64(size_t i, uint64_t v);
  const std::array<uint8_t, kArgBytes>& args() const { return m_args; }
  std::array<uint8_t, kArgBytes>& args() { return m_args; }

  // --- payload ---
  void set_payload(std::vector<uint8_t> bytes);
  void set_payload(const uint8_t* bytes, size_t length);
  // Declares a payload length without attaching bytes (see the class note).
  void set_payload_len(int32_t length) { m_payload_len = length; }
  const std::vector<uint8_t>& payload() const { return m_payload; }
  const uint8_t* payload_data() const { return m_payload.empty() ? nullptr : m_payload.data(); }
  int32_t payload_len() const { return m_payload_len; }
  std::vector<uint8_t> take_payload();
  void clear_payload();

  // Internal message type; -1 for a node that holds nothing yet.
  int32_t type = -1;
  int32_t tag = -1;
  // Kernel milliseconds when the node was queued or sent; -1 before.
  int32_t stamp_ms = -1;
  // 1 once a request node has been sent.
  int32_t sent = 0;
  uint32_t extra = 0;
  // For a sub-piece that came over reliable UDP: the receiver's mini-request
  // window in units of 13 (rounded up).
  uint32_t win_units = 1;

private:
  std::array<uint8_t, kArgBytes> m_args{};
  std::vector<uint8_t> m_payload;
  int32_t m_payload_len = 0;
};
