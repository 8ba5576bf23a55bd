#pragma once
// The handshake record that opens every connection of the own and the
// BitTorrent-style dialects: 88 bytes (vmp_handshake), or 104 in the live
// form (vmp_live_handshake) that appends the sender's live window.
//
// Layout (little-endian unless marked BE):
//   0..19   check: SHA-1 over bytes 28..47 then 76..83
//   20..23  length word: 0x789ABCD3 + clock ms * 8 (low 3 bits 3); live form
//           0x789ABC13 + clock ms * 32 (low 5 bits 19). A receiver takes
//           85 + (byte 20 & 7), or & 31 from peers of traits version 17 on,
//           as the record's length.
//   24..27  bits 0..3 version nibble, 8..15 current download rate / 8192,
//           16..23 current upload rate / 8192, 24..31 top upload rate / 8192
//   28..47  info hash            48..67  sender's peer id
//   68..71  bits 0..7 peer pools, 8..15 total peers / 16, 24..31 active tasks
//   72..75  flags: bits 0..7 top download rate / 8192, bit 12 peer-track,
//           bit 16 always 1, bit 17 request2
//   76..79  the receiver's IPv4 address as the sender sees it (BE)
//   80..81  the receiver's port as the sender sees it   82..83 zero
//   84..87  random word
//   live: 88..91 BE window start, 92..95 BE start time, 96..99 BE abi,
//         100..101 BE window length, 102 need-real-bitfield flag, 103 zero
// Every quotient or count stored in one byte is 255 when it would exceed 255.
// A plain value; built and verified on the peer's work-step thread.

#include <array>
#include <cstddef>
#include <cstdint>

class vmp_handshake {
public:
  static constexpr size_t kSize = 88;
  static constexpr size_t kLiveSize = 104;
  static constexpr uint32_t kLengthBase = 0x789ABCD3;
  static constexpr uint32_t kLiveLengthBase = 0x789ABC13;
  static constexpr uint32_t kRejected = 0xFFFFFFFF;
  static constexpr uint8_t kClientVersion = 10;
  // Where the one-byte counts stand (layout above).
  static constexpr size_t kDownloadRateAt = 25, kUploadRateAt = 26, kMaxUploadRateAt = 27;
  static constexpr size_t kPeerPoolsAt = 68, kActiveTasksAt = 71, kMaxDownloadRateAt = 72;
  // The sender's rates as the record holds them: bytes per second / 8192,
  // 255 at most.
  struct rate_bytes {
    uint8_t download = 0, upload = 0, max_upload = 0, max_download = 0;
  };

  vmp_handshake() = default;

  // Zeroes the record and fills it: version nibble, length word from the
  // kernel clock, flags (bit 12 := peer_track, bit 16 set), the observed
  // address (host-order IPv4, port), the random word, info hash and peer id
  // (each zero-padded to 20 bytes), then the check.
  void build(const uint8_t* info_hash, size_t hash_len, const uint8_t* peer_id, size_t id_len, bool peer_track,
             uint32_t observed_ip, uint16_t observed_port, uint32_t random_word, uint8_t version);
  // SHA-1 of bytes 28..47 and 76..83 of `record` (at least 88 bytes) into
  // `digest`: 0, or -1 (nothing written) unless digest_len is 20.
  static int hash(const uint8_t* record, uint8_t* digest, size_t digest_len);
  // Recomputes bytes 0..19 from the current contents.
  void update_check();

  // Rates in bytes per second.
  void set_max_rates(uint64_t max_download, uint64_t max_upload);
  void set_cur_rates(uint64_t download, uint64_t upload);
  void set_pool_task_counts(uint32_t pools, uint32_t active_tasks);
  void set_peer_counts(uint32_t total_peers, uint32_t second);
  void set_request2(bool on);
  void set_kind(uint8_t version);

  // Zeroes bytes 84..87 and copies the first min(length, 88) bytes.
  void assign(const uint8_t* bytes, size_t length);

  // The sender's version: the nibble when trusted; 0 for a standard
  // BitTorrent handshake; kRejected when check_digest is on and the check
  // does not match; the nibble when the length word says 88 bytes, else 1.
  uint32_t version(bool check_digest, bool trusted) const;
  bool version_above_5(bool trusted) const { return above(5, trusted); }
  bool version_above_7(bool trusted) const { return above(7, trusted); }
  bool version_above_8(bool trusted) const { return above(8, trusted); }
  bool version_above_9(bool trusted) const { return above(9, trusted); }

  const uint8_t* data() const { return m_bytes.data(); }
  uint8_t* data() { return m_bytes.data(); }
  size_t size() const { return m_size; }
  const uint8_t* info_hash() const { return m_bytes.data() + 28; }
  const uint8_t* peer_id() const { return m_bytes.data() + 48; }
  rate_bytes rates() const {
    return {m_bytes[kDownloadRateAt], m_bytes[kUploadRateAt], m_bytes[kMaxUploadRateAt],
            m_bytes[kMaxDownloadRateAt]};
  }
  uint8_t peer_pools() const { return m_bytes[kPeerPoolsAt]; }
  uint8_t active_tasks() const { return m_bytes[kActiveTasksAt]; }
  uint32_t observed_ip() const;
  uint16_t observed_port() const;

protected:
  explicit vmp_handshake(size_t size) : m_size(size) {}
  bool above(uint32_t v, bool trusted) const {
    const uint32_t got = version(false, trusted);
    return got != kRejected && got > v;
  }

  std::array<uint8_t, kLiveSize> m_bytes{};
  size_t m_size = kSize;
};

class vmp_live_handshake : public vmp_handshake {
public:
  vmp_live_handshake() : vmp_handshake(kLiveSize) {}

  // vmp_handshake::build, then the live window (bytes 88..103), then the
  // live length word (which the check does not cover).
  void build(uint32_t win_start, uint32_t start_utc, uint32_t abi, uint16_t win_len, uint8_t need_real_bit,
             const uint8_t* info_hash, size_t hash_len, const uint8_t* peer_id, size_t id_len, bool peer_track,
             uint32_t observed_ip, uint16_t observed_port, uint32_t random_word, uint8_t version);
  // vmp_handshake::assign, then the first min(length, 104) bytes.
  void assign(const uint8_t* bytes, size_t length);

  uint32_t win_start() const;
  uint32_t start_utc() const;
  uint32_t abi() const;
  uint16_t win_len() const;
  uint8_t need_real_bit() const { return m_bytes[102]; }
};
