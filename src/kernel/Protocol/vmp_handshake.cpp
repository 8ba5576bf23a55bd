/*
 * Fills and reads a handshake record whose first 20 bytes are a SHA-1 digest over the info hash
 * and the observed address. build() clears the record, sets the fields and writes the digest last;
 * on the receiving side assign() takes the bytes and version() classifies them. The live form runs
 * the same build, then adds its own fields from byte 88 and replaces the length word.
 */
#include "kernel/Protocol/vmp_handshake.h"

#include <algorithm>
#include <cstring>

#include "kernel/Protocol/VmWireBytes.h"
#include "kernel/common/CVmSha1Engine.h"
#include "foundation/VmClock.h"

using namespace VM::wire;

namespace {
// The literal is split because the B would otherwise be read as a further hexadecimal digit of the
// escape. 0x13 is 19, the length of the text, which makes 20 bytes in all.
constexpr char kBtPrefix[] = "\x13"
                             "BitTorrent protocol";
} // namespace

void vmp_handshake::build(const uint8_t* info_hash, size_t hash_len, const uint8_t* peer_id, size_t id_len,
                          bool peer_track, uint32_t observed_ip, uint16_t observed_port, uint32_t random_word,
                          uint8_t version) {
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  set_kind(version);
  // Adding a multiple of 8 leaves the low three bits as kLengthBase has them, while the clock
  // varies the rest; version() reads those three bits back.
  put_le32(&m_bytes[20], kLengthBase + static_cast<uint32_t>(now_ms()) * 8u);
  m_bytes[73] = peer_track ? 0x10 : 0x00; // flag bit 12
  m_bytes[74] = 0x01;                     // flag bit 16 set, bit 17 (request2) clear
  put_be32(&m_bytes[76], observed_ip);
  put_le16(&m_bytes[80], observed_port);
  put_le32(&m_bytes[84], random_word);
  if (info_hash != nullptr) std::memcpy(&m_bytes[28], info_hash, std::min<size_t>(hash_len, 20));
  if (peer_id != nullptr) std::memcpy(&m_bytes[48], peer_id, std::min<size_t>(id_len, 20));
  // Must follow the info hash and the observed address, which the digest covers.
  update_check();
}

// Hashes bytes 28 to 47 and 76 to 83 and returns -1 for a digest length other than 20. Neither
// range overlaps bytes 0 to 19, so update_check() can write the result into the record it hashes.
int vmp_handshake::hash(const uint8_t* record, uint8_t* digest, size_t digest_len) {
  if (digest_len != 20) return -1;
  CVmSha1Engine sha;
  sha.update(record + 28, 20);
  sha.update(record + 76, 8);
  return sha.digest_to(digest, digest_len);
}

void vmp_handshake::update_check() { hash(m_bytes.data(), m_bytes.data(), 20); }

void vmp_handshake::set_max_rates(uint64_t max_download, uint64_t max_upload) {
  // One unit is 8192, so 1048576 is stored as 128 and anything from 255 * 8192 up as 255.
  m_bytes[kMaxDownloadRateAt] = capped_byte(max_download, 8192);
  m_bytes[kMaxUploadRateAt] = capped_byte(max_upload, 8192);
}

void vmp_handshake::set_cur_rates(uint64_t download, uint64_t upload) {
  m_bytes[kDownloadRateAt] = capped_byte(download, 8192);
  m_bytes[kUploadRateAt] = capped_byte(upload, 8192);
}

void vmp_handshake::set_pool_task_counts(uint32_t pools, uint32_t active_tasks) {
  m_bytes[kPeerPoolsAt] = capped_byte(pools, 1);
  m_bytes[kActiveTasksAt] = capped_byte(active_tasks, 1);
}

void vmp_handshake::set_peer_counts(uint32_t total_peers, uint32_t second) {
  // Stored in sixteens and rounded down: 100 peers become 6, and fewer than 16 become 0.
  m_bytes[69] = capped_byte(total_peers, 16);
  m_bytes[70] = capped_byte(second, 1);
}

void vmp_handshake::set_request2(bool on) {
  // Byte 74 lies outside the digest's input, so the flag can change after build() without a new
  // digest.
  m_bytes[74] = static_cast<uint8_t>(on ? (m_bytes[74] | 0x02) : (m_bytes[74] & ~0x02));
}

void vmp_handshake::set_kind(uint8_t version) {
  // The high nibble is kept; version() reads the low one.
  m_bytes[24] = static_cast<uint8_t>((m_bytes[24] & 0xF0) | (version & 0x0F));
}

void vmp_handshake::assign(const uint8_t* bytes, size_t length) {
  // Cleared first so that an input ending before byte 84 leaves the random word zero.
  std::fill(m_bytes.begin() + 84, m_bytes.begin() + 88, 0);
  if (bytes != nullptr) std::memcpy(m_bytes.data(), bytes, std::min(length, kSize));
}

// Runs its tests in a fixed order. With `trusted` the nibble is returned untested; otherwise the
// BitTorrent prefix gives 0, a digest mismatch gives kRejected when checking is asked for, and the
// length bits decide last.
uint32_t vmp_handshake::version(bool check_digest, bool trusted) const {
  const uint32_t nibble = m_bytes[24] & 0x0F;
  if (trusted) return nibble;
  // Comes before the digest test because such a record has this text where the digest would be and
  // would fail the comparison.
  if (std::memcmp(m_bytes.data(), kBtPrefix, 20) == 0) return 0;
  if (check_digest) {
    uint8_t digest[20];
    hash(m_bytes.data(), digest, sizeof digest);
    if (std::memcmp(digest, m_bytes.data(), 20) != 0) return kRejected;
  }
  // The nibble counts only if the three length bits plus 85 come to kSize; any other length reads
  // as version 1.
  return (m_bytes[20] & 7) + 85 == kSize ? nibble : 1;
}

uint32_t vmp_handshake::observed_ip() const { return get_be32(&m_bytes[76]); }
uint16_t vmp_handshake::observed_port() const { return get_le16(&m_bytes[80]); }

void vmp_live_handshake::build(uint32_t win_start, uint32_t start_utc, uint32_t abi, uint16_t win_len,
                               uint8_t need_real_bit, const uint8_t* info_hash, size_t hash_len,
                               const uint8_t* peer_id, size_t id_len, bool peer_track, uint32_t observed_ip,
                               uint16_t observed_port, uint32_t random_word, uint8_t version) {
  // Runs first because it clears the record and would wipe the live fields if called after them.
  vmp_handshake::build(info_hash, hash_len, peer_id, id_len, peer_track, observed_ip, observed_port, random_word,
                       version);
  put_be32(&m_bytes[88], win_start);
  put_be32(&m_bytes[92], start_utc);
  put_be32(&m_bytes[96], abi);
  put_be16(&m_bytes[100], win_len);
  m_bytes[102] = need_real_bit;
  m_bytes[103] = 0;
  // Replaces the length word written by the base build. The step of 32 keeps five low bits for the
  // length instead of three, and the digest stays valid because it does not cover this word.
  put_le32(&m_bytes[20], kLiveLengthBase + static_cast<uint32_t>(now_ms()) * 32u);
}

void vmp_live_handshake::assign(const uint8_t* bytes, size_t length) {
  vmp_handshake::assign(bytes, length);
  // The base copy stops at kSize, so the bytes are copied again up to kLiveSize to bring in the
  // live fields.
  if (bytes != nullptr) std::memcpy(m_bytes.data(), bytes, std::min(length, kLiveSize));
}

uint32_t vmp_live_handshake::win_start() const { return get_be32(&m_bytes[88]); }
uint32_t vmp_live_handshake::start_utc() const { return get_be32(&m_bytes[92]); }
uint32_t vmp_live_handshake::abi() const { return get_be32(&m_bytes[96]); }
uint16_t vmp_live_handshake::win_len() const { return get_be16(&m_bytes[100]); }
