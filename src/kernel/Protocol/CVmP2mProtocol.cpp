/*
 * Turns nodes into masked media-server messages and back. encode works out the size, zeroes the
 * output, writes the header through mask_header and then the body unmasked; decode unmasks the
 * header, checks the total and only then fills the node. Both directions derive the XOR key from
 * V0, which travels unmasked. An encoded message advances m_seq and draws from m_random, while a
 * refused one returns before touching either, so asking for a length first costs nothing.
 */
#include "kernel/Protocol/CVmP2mProtocol.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/VmWireBytes.h"

using namespace VM::wire;

namespace {

uint32_t system_random() {
  // One engine per thread, so codecs on different threads can share this function without a lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<uint32_t>(engine());
}

void put_random(uint8_t* out, uint32_t r) { put_be32(out, r); }

} // namespace

// m_random is declared before m_seq and so is ready for this draw. The first value of a random
// source therefore sets the starting sequence number, 0..1023.
CVmP2mProtocol::CVmP2mProtocol(Random random, const VM::MaskTable& mask)
    : m_random(random ? std::move(random) : Random(system_random)), m_mask(mask),
      m_seq(static_cast<uint16_t>(m_random() & 1023)) {}

// The fixed sizes are the 14-byte header plus the body: 18 has one word, 26 three words, 36 two
// zero bytes and 20 payload bytes. The sum is 64-bit so that encode can compare it with
// kMaxMessage before narrowing it.
int64_t CVmP2mProtocol::message_length(int32_t type, int64_t n) {
  switch (type) {
  case 9: return kHandshakeBytes;
  case 0: case 1: case 2: case 3: case 229: case 234: return 18;
  case 5: case 238: return n + 14;
  case 6: case 236: return 26;
  case 202: return 36;
  default: return 0;
  }
}

uint16_t CVmP2mProtocol::code_of(int32_t type) {
  switch (type) {
  case 9: return 1537;
  case 0: case 1: case 2: case 3: return static_cast<uint16_t>(1539 + type);
  case 5: return 1544;
  case 6: return 1546;
  case 229: return 1548;
  case 202: return 1549;
  case 234: return 1551;
  case 236: return 1553;
  case 238: return 1555;
  default: return 0;
  }
}

void CVmP2mProtocol::mask_header(Header h, uint32_t r, const VM::MaskTable& mask, uint8_t* out) {
  // Only the low 20 bits of r survive: the lowest four become the row and the next sixteen the
  // salt. For r = 0x10, V0 is 0x00010100, which gives row 0 and salt 1.
  h.v0 = ((r * 4096u) & ~0x0F00u) | 0x0100u;
  const uint32_t row = (h.v0 >> 12) & 0x0F;
  const uint16_t salt = static_cast<uint16_t>(h.v0 >> 16);
  const uint16_t key = static_cast<uint16_t>(mask[row] ^ salt);
  h.total ^= (uint32_t{key} << 16) | key;
  h.code ^= key;
  h.r ^= key;
  h.seq ^= key;
  put_be32(out, h.v0);
  put_be32(out + 4, h.total);
  put_be16(out + 8, h.code);
  put_be16(out + 10, h.r);
  put_be16(out + 12, h.seq);
}

bool CVmP2mProtocol::unmask_header(const uint8_t* in, const VM::MaskTable& mask, Header& h) {
  h.v0 = get_be32(in);
  const uint32_t row = (h.v0 >> 12) & 0x0F;
  const uint16_t salt = static_cast<uint16_t>(h.v0 >> 16);
  const uint16_t key = static_cast<uint16_t>(mask[row] ^ salt);
  // XOR with the same key undoes the masking, so V0 has to be read first.
  h.total = get_be32(in + 4) ^ ((uint32_t{key} << 16) | key);
  h.code = get_be16(in + 8) ^ key;
  h.r = get_be16(in + 10) ^ key;
  h.seq = get_be16(in + 12) ^ key;
  return ((h.v0 >> 8) & 0x0F) == 1;
}

uint16_t CVmP2mProtocol::next_sequence() {
  // Steps over 0: after 65535 comes 1.
  if (m_seq == 65535) m_seq = 0;
  return ++m_seq;
}

// A null buffer, or one that is too small, gets -1 with the needed size in `length`, so a caller
// can ask first and allocate then. A size of 0 with -1 means that the node cannot be sent at all:
// its type has no message here or the payload is too large.
int32_t CVmP2mProtocol::encode(const CVmNode& node, uint8_t* out, int32_t& length) {
  const std::vector<uint8_t>& payload = node.payload();
  const int64_t total = message_length(node.type, static_cast<int64_t>(payload.size()));
  if (total > kMaxMessage) {
    length = 0;
    return -1;
  }
  if (out == nullptr || length <= 0 || total == 0 || length < total) {
    length = static_cast<int32_t>(total);
    return -1;
  }
  const int32_t t = static_cast<int32_t>(total);
  // Bytes that no case below writes stay zero: the two in front of a type 202 payload, or the
  // whole body of a handshake whose record is under 68 bytes.
  std::memset(out, 0, static_cast<size_t>(t));
  length = t;
  Header h;
  h.total = static_cast<uint32_t>(t);
  h.code = code_of(node.type);
  h.r = 2;
  h.seq = next_sequence();
  mask_header(h, m_random(), m_mask, out);
  uint8_t* body = out + kHeaderBytes;
  switch (node.type) {
  case 9:
    // The payload is our handshake record: info hash at 28, peer id at 48.
    if (payload.size() >= 68) {
      std::memcpy(body, payload.data() + 28, 20);
      std::memcpy(body + 20, payload.data() + 48, 20);
    }
    break;
  case 0: case 1: case 2: case 3: case 234: put_random(body, m_random()); break;
  case 5: case 238:
    if (!payload.empty()) std::memcpy(body, payload.data(), payload.size());
    break;
  case 6: case 236:
    put_be32(body, node.w(0));
    put_be32(body + 4, node.w(1));
    put_be32(body + 8, node.w(2));
    break;
  case 229: put_be32(body, node.w(0)); break;
  // The message is always 36 bytes, so a longer payload is cut to 20 and a shorter one leaves
  // zeros after it.
  case 202: std::memcpy(body + 2, payload.data(), std::min<size_t>(payload.size(), 20)); break;
  default: break;
  }
  return t;
}

// Returns the message's full length as the bytes to consume, also for codes it skips. A skipped
// message leaves the node untouched, so pass a fresh node and look for type -1.
int32_t CVmP2mProtocol::decode(CVmNode& node, const uint8_t* data, int32_t length) {
  if (data == nullptr || length < kHeaderBytes) return kNeedMore;
  Header h;
  unmask_header(data, m_mask, h); // the header version is not enforced
  // The total is the remote's number. Below the header it would consume
  // nothing (the reader loops on the same bytes for ever) or make the body
  // lengths below negative (a copy of nearly 4 GiB: a crash); above kMaxMessage
  // the receive buffer would grow to whatever the remote names while it
  // waits for the rest. Either closes the connection.
  if (h.total < static_cast<uint32_t>(kHeaderBytes) || h.total > static_cast<uint32_t>(kMaxMessage))
    return kBroken;
  const int32_t total = static_cast<int32_t>(h.total);

  // Piece headers decode before their data: the transmit splits the data.
  if (h.code == 1547 || h.code == 1554) {
    // The header plus two words for 1547, plus three for 1554.
    const int32_t head = h.code == 1547 ? 22 : 26;
    if (total < head) return kBroken;
    if (length < head) return kNeedMore;
    node.type = h.code == 1547 ? 7 : 237;
    node.set_w(0, get_be32(data + 14));
    node.set_w(1, get_be32(data + 18));
    if (h.code == 1554) node.set_w(2, get_be32(data + 22));
    node.clear_payload();
    // The result can exceed `length`. With 22 bytes present of a 16406-byte piece, payload_len
    // becomes 16384 and 16406 is returned; the caller has to account for the data still to come.
    node.set_payload_len(total - head);
    return total;
  }
  // From here the whole message is present, so testing the total against a body's minimum size is
  // enough to keep the reads below inside the data.
  if (total > length) return kNeedMore;

  auto need = [&](int32_t n) { return total >= n; };
  switch (h.code) {
  case 1537: {
    if (!need(kHandshakeBytes)) return kBroken;
    std::vector<uint8_t> record(88, 0);
    std::memcpy(record.data() + 28, data + 14, 20);
    std::memcpy(record.data() + 48, data + 34, 20);
    // encode always writes R = 2, so a handshake from this codec decodes with 9 here.
    record[24] = h.r >= 2 ? 9 : 8;
    node.type = 9;
    node.set_payload(std::move(record));
    break;
  }
  case 1539: case 1540: case 1541: case 1542: node.type = h.code - 1539; break;
  case 1544:
    node.type = 5;
    node.set_payload(data + 14, static_cast<size_t>(total - 14));
    break;
  case 1548:
    if (!need(18)) return kBroken;
    node.type = 229;
    node.set_w(0, get_be32(data + 14));
    break;
  case 1550:
    if (!need(20)) return kBroken;
    node.type = 203;
    // The two bytes at 14 are skipped. w0 is the word the remote sent, while w1 is the number of
    // bytes that really follow it.
    node.set_w(0, get_be32(data + 16));
    node.set_w(1, static_cast<uint32_t>(total - 20));
    node.set_payload(data + 20, static_cast<size_t>(total - 20));
    break;
  case 1552:
    if (!need(18)) return kBroken;
    node.type = 235;
    node.set_w(0, get_be32(data + 14));
    // When the word is 0, trailing bytes are consumed but not attached.
    if (node.w(0) > 0 && total > 18) node.set_payload(data + 18, static_cast<size_t>(total - 18));
    break;
  case 1556:
    if (!need(30)) return kBroken;
    node.type = 239;
    node.set_w64(0, get_be64(data + 14));
    node.set_w64(2, get_be64(data + 22));
    break;
  default: break; // 1538, 1543, 1545, 1546, 1549, 1551, 1553, 1555 and unknown codes: skipped
  }
  return total;
}

// Unlike decode, this gives the same -1 for incomplete data and for a different message, and
// leaves m_hs_len as it was.
int32_t CVmP2mProtocol::on_handshake(const uint8_t* data, int32_t length) {
  if (data == nullptr || length < kHandshakeBytes) return -1;
  Header h;
  unmask_header(data, m_mask, h);
  if (h.code != 1537 || h.total < static_cast<uint32_t>(kHandshakeBytes) || h.total > static_cast<uint32_t>(length))
    return -1;
  m_hs_len = kHandshakeBytes;
  return 0;
}

int32_t CVmP2mProtocol::copy_payload(uint8_t* buffer, int32_t capacity, int32_t& pos, const uint8_t* source,
                                     int32_t length, uint32_t flags) {
  if (source == nullptr || length <= 0) return 0;
  // The skipped bytes count as consumed but not as stored: 30 source bytes with bit 0 set return
  // 30 and move pos by 10. A source of 20 bytes or fewer is used up without storing anything.
  const int32_t skip = (flags & 1u) != 0 ? std::min(length, 20) : 0;
  const int32_t n = length - skip;
  // Comparing with capacity - pos avoids an overflow in pos + n. The test comes before the copy,
  // so on -1 both the buffer and pos are unchanged.
  if (pos < 0 || buffer == nullptr || n > capacity - pos) return -1;
  if (n > 0) std::memcpy(buffer + pos, source + skip, static_cast<size_t>(n));
  pos += n;
  return length;
}
