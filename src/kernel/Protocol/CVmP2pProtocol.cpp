/*
 * Translates CVmNode messages to and from length-prefixed frames. encode() asks frame_length() for
 * the size, answers with that size when the buffer is missing or short, and otherwise fills a
 * zeroed buffer through a switch on the type. decode() reads the length field, maps the id with
 * type_of_id(), checks min_frame() and fills the node's words and payload from the same offsets,
 * so a layout change has to be made on both sides. Ids go through the virtual wire_id(), which
 * lets a dialect change them without touching the layouts. on_handshake() stores the accepted
 * length in m_hs_len, which handshake_len() returns.
 */
#include "kernel/Protocol/CVmP2pProtocol.h"

#include <algorithm>
#include <cstring>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/VmWireBytes.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "kernel/Protocol/vmp_instant_info.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/VmConfig.h"

using namespace VM::wire;

namespace {


constexpr int32_t kHaveRangeBytes = static_cast<int32_t>(VM::kHaveRangeBytes);
constexpr int32_t kInstantInfoBytes = 44;

// The function-local static reads the configuration once, on the first call; a later change of the
// item has no effect on a running process.
bool handshake_check_on() {
  static const bool on = config_get_int(config_item::kEnableVmpHandshakeCheck) != 0;
  return on;
}

// The smallest frame (L + 4) that holds the fixed fields of a received type;
// 0 for ids without a node.
int32_t min_frame(int32_t type) {
  // Each value is 4 length bytes, 1 id byte and the fixed fields: type 193 has a 4-byte and a
  // 2-byte field, so 11. Type 181 is absent because decode() handles it before this check.
  switch (type) {
  case 0: case 1: case 2: case 3: case 5: case 136: case 234: return 5;
  case 4: case 198: return 9;
  case 6: return 17;
  case 7: case 194: case 201: return 13;
  case 193: return 11;
  case 197: return 16;
  case 199: case 200: case 233: return 15;
  case 232: return 7;
  case 235: return 9;
  case 224: return 5;
  default: return 0;
  }
}

// Internal type of a received id; -1 for ids that carry no node.
int32_t type_of_id(uint8_t id) {
  // Both id ranges fold onto the same types: 6 and 38 give 6. Ids 8, 40, 10, 177 and 183 fall
  // through to -1, so decode() steps over those frames.
  if (id <= 7) return id;
  if (id >= 32 && id <= 39) return id - 32;
  switch (id) {
  case 136: case 181: case 193: case 194: case 197: case 198: case 199: case 200: case 201: case 224:
  case 232: case 233: case 234: case 235:
    return id;
  default:
    return -1;
  }
}

// The test keeps the difference positive before the cast to size_t. With no tail the node's
// payload is left as it was.
void copy_tail(CVmNode& node, const uint8_t* frame, int32_t from, int32_t frame_len) {
  if (frame_len > from) node.set_payload(frame + from, static_cast<size_t>(frame_len - from));
}

} // namespace

// The sum is done in 64 bits so that a huge payload cannot wrap; encode() then rejects what
// exceeds INT32_MAX. Type 7 with 2 payload bytes gives 15: 4 length, 1 id, 8 of fields, 2 of data.
int64_t CVmP2pProtocol::frame_length(int32_t type, int64_t n) {
  switch (type) {
  case 0: case 1: case 2: case 3: case 136: case 234: return 5;
  case 4: case 177: case 198: return 9;
  case 5: return n + 5;
  case 6: case 8: case 10: return 17;
  case 7: return n + 13;
  case 9: case 183: case 224: return n;
  case 181: case 197: return 16;
  case 193: return n + 11;
  case 194: case 201: return 13;
  case 199: return 15;
  case 200: case 233: return n + 15;
  case 232: return 7;
  case 235: return n + 9;
  default: return -1;
  }
}

// Types 9, 181, 183 and 224 have no entry because encode() writes them before it asks for an id.
int32_t CVmP2pProtocol::wire_id(int32_t type) const {
  if (type >= 0 && type <= 8) return type + 32;
  switch (type) {
  case 10: case 136: case 177: case 193: case 194: case 197: case 198: case 199: case 200: case 201:
  case 232: case 233: case 234: case 235:
    return type;
  default:
    return -1;
  }
}

int32_t CVmP2pProtocol::encode(const CVmNode& node, uint8_t* out, int32_t& length) {
  const std::vector<uint8_t>& payload = node.payload();
  const int64_t n = static_cast<int64_t>(payload.size());
  const int64_t frame = frame_length(node.type, n);
  if (frame < 0 || frame > INT32_MAX) {
    length = 0;
    return -1;
  }
  // Both failures return -1; the caller tells them apart by length, which is the needed size here
  // and 0 above.
  if (out == nullptr || length < frame) {
    length = static_cast<int32_t>(frame);
    return -1;
  }
  const int32_t f = static_cast<int32_t>(frame);
  // The body of type 177 is written by no case below and relies on this fill for its four zero
  // bytes.
  std::memset(out, 0, static_cast<size_t>(f));
  length = f;
  const int32_t t = node.type;
  // These payloads already contain the complete message, so a length prefix or id must not be
  // added.
  if (t == 9 || t == 183 || t == 224) {
    if (n > 0) std::memcpy(out, payload.data(), static_cast<size_t>(n));
    return f;
  }
  if (t == 181) {
    VM::set_range_header(out, node.w(3), node.w(4));
    VM::set_range_rates(out, node.w(0), node.w(1));
    out[7] = static_cast<uint8_t>(node.w(2));
    return f;
  }
  put_be32(out, static_cast<uint32_t>(f - 4));
  // Type 136 bypasses the virtual call, so an override of wire_id() cannot change its id.
  const int32_t id = t == 136 ? 136 : wire_id(t);
  out[4] = id < 0 ? kSkipId : static_cast<uint8_t>(id);
  auto put_payload = [&](int32_t at) {
    if (n > 0) std::memcpy(out + at, payload.data(), static_cast<size_t>(n));
  };
  switch (t) {
  case 4: case 198: put_be32(out + 5, node.w(0)); break;
  case 5: put_payload(5); break;
  case 6: case 8: case 10:
    put_be32(out + 5, node.w(0));
    put_be32(out + 9, node.w(1));
    put_be32(out + 13, node.w(2));
    break;
  case 7:
    put_be32(out + 5, node.w(0));
    put_be32(out + 9, node.w(1));
    put_payload(13);
    break;
  case 193:
    put_be32(out + 5, node.w(0));
    put_be16(out + 9, node.w_lo(1));
    put_payload(11);
    break;
  case 194:
    put_be32(out + 5, node.w(0));
    // The low half goes first: 0x00030010 is sent as 0010 0003.
    put_be16(out + 9, node.w_lo(1));
    put_be16(out + 11, node.w_hi(1));
    break;
  case 197:
    put_be32(out + 5, node.w(0));
    put_be32(out + 9, node.w(1));
    put_be16(out + 13, node.w_lo(2));
    out[15] = node.w_b2(2);
    break;
  case 199: case 200:
    put_be32(out + 5, node.w(0));
    put_be32(out + 9, node.w(1));
    put_be16(out + 13, node.w_lo(2));
    // frame_length() leaves no room for a payload in type 199, so copying one there would write
    // past the frame.
    if (t == 200) put_payload(15);
    break;
  case 201:
    put_be32(out + 5, node.w(0));
    put_be32(out + 9, node.w(1));
    break;
  case 232: put_be16(out + 5, node.w_lo(0)); break;
  case 233:
    put_be16(out + 5, node.w_lo(0));
    put_be32(out + 7, node.w(1));
    put_be32(out + 11, node.w(2));
    put_payload(15);
    break;
  case 235:
    put_be32(out + 5, node.w(0));
    put_payload(9);
    break;
  default: break; // 0..3, 136, 177, 234: no body
  }
  return f;
}

int32_t CVmP2pProtocol::decode(CVmNode& node, const uint8_t* data, int32_t length) {
  if (data == nullptr || length < 4) return kNeedMore;
  // A handshake has no length prefix, so this must come before the first four bytes are read as
  // one.
  if (node.type == 9) {
    // The caller preset a handshake of payload_len bytes.
    const int32_t n = node.payload_len();
    if (n <= 0) return kBroken;
    if (n > length) return kNeedMore;
    node.set_payload(data, static_cast<size_t>(n));
    return n;
  }
  const uint32_t l = get_be32(data);
  // A length of 0 would leave no id byte to read. The sum is widened because 0xFFFFFFFF + 4 wraps
  // to 3 in 32 bits and would pass the limit.
  if (l == 0 || uint64_t{l} + 4 > kMaxFrame) return kBroken;
  const int32_t f = static_cast<int32_t>(l + 4);
  if (f > length) return kNeedMore;
  const int32_t type = type_of_id(data[4]);
  if (type < 0) return f; // skipped id: consumed, no node

  if (type == 181) {
    if (l != 8) return kNeedMore;
    // The length field vouches for 12 bytes, but the fields below reach byte 15.
    if (length < kHaveRangeBytes) return kNeedMore;
    node.type = 181;
    node.set_w(0, VM::range_download_rate(data));
    node.set_w(1, VM::range_upload_rate(data));
    node.set_w(2, data[7]);
    node.set_w(3, get_be32(data + 8));
    node.set_w(4, get_be32(data + 12));
    return kHaveRangeBytes;
  }
  // From here on the fixed fields are read without further bounds checks; this line keeps those
  // reads inside the frame.
  if (f < min_frame(type)) return kBroken;

  node.type = type;
  switch (type) {
  case 4: case 198: node.set_w(0, get_be32(data + 5)); break;
  case 5: node.set_payload(data + 5, static_cast<size_t>(f - 5)); break;
  case 6:
    node.set_w(0, get_be32(data + 5));
    node.set_w(1, get_be32(data + 9));
    node.set_w(2, get_be32(data + 13));
    break;
  case 7:
    node.set_w(0, get_be32(data + 5));
    node.set_w(1, get_be32(data + 9));
    node.set_payload(data + 13, static_cast<size_t>(f - 13));
    break;
  case 193:
    node.set_w(0, get_be32(data + 5));
    node.set_w_lo(1, get_be16(data + 9));
    copy_tail(node, data, 11, f);
    break;
  case 194:
    node.set_w(0, get_be32(data + 5));
    node.set_w_lo(1, get_be16(data + 9));
    node.set_w_hi(1, get_be16(data + 11));
    break;
  case 197:
    node.set_w(0, get_be32(data + 5));
    node.set_w(1, get_be32(data + 9));
    node.set_w_lo(2, get_be16(data + 13));
    node.set_w_b2(2, data[15]);
    break;
  case 199: case 200:
    node.set_w(0, get_be32(data + 5));
    node.set_w(1, get_be32(data + 9));
    node.set_w_lo(2, get_be16(data + 13));
    if (type == 200) copy_tail(node, data, 15, f);
    break;
  case 201:
    node.set_w(0, get_be32(data + 5));
    node.set_w(1, get_be32(data + 9));
    break;
  case 224:
    // The payload starts at the length field and holds f bytes, so for a 44-byte record the last
    // four are consumed but not stored.
    node.set_payload(data, static_cast<size_t>(f));
    if (f == kInstantInfoBytes - 4) {
      // The record is 44 bytes on the wire; its length field covers 40.
      if (length < kInstantInfoBytes) {
        // Type and payload were already set above, so they are taken back; a waiting caller must
        // not see a half-received node.
        node.type = -1;
        node.clear_payload();
        return kNeedMore;
      }
      return kInstantInfoBytes;
    }
    break;
  case 232: node.set_w_lo(0, get_be16(data + 5)); break;
  case 233:
    node.set_w_lo(0, get_be16(data + 5));
    node.set_w(1, get_be32(data + 7));
    node.set_w(2, get_be32(data + 11));
    copy_tail(node, data, 15, f);
    break;
  case 235:
    node.set_w(0, get_be32(data + 5));
    copy_tail(node, data, 9, f);
    break;
  default: break; // 0..3, 136, 234: no fields
  }
  return f;
}

int32_t CVmP2pProtocol::on_handshake(const uint8_t* data, int32_t length) {
  if (data == nullptr || length < kMinHandshake) return -1;
  vmp_handshake record;
  record.assign(data, static_cast<size_t>(length));
  if (record.version(handshake_check_on(), false) == vmp_handshake::kRejected) return -1;
  const peer_id_t remote(data + 48, 20);
  const int32_t mask = remote.version_above_16() ? 31 : 7;
  // With byte 20 equal to 0x1F the length is 85 + 7 = 92 under mask 7 and 85 + 31 = 116 under mask
  // 31.
  const int32_t n = 85 + (data[20] & mask);
  if (n > length) return -1; // the rest of a longer record has not arrived
  m_hs_len = n;
  return 0;
}
