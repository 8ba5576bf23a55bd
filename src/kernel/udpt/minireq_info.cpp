#include "kernel/udpt/minireq_info.h"

#include <arpa/inet.h>

#include <initializer_list>

namespace {

// The nine little-endian 16-bit words of the wire form are the low and high
// halves of the four fields, then the check: summed from the fields, the
// bytes are never written out.
uint32_t words_complement_sum(const minireq_info& r, uint16_t check) {
  uint32_t sum = 0;
  for (const uint32_t v : {r.piece, r.offset, r.length, r.midx}) {
    sum += static_cast<uint16_t>(~static_cast<uint16_t>(v));
    sum += static_cast<uint16_t>(~static_cast<uint16_t>(v >> 16));
  }
  sum += static_cast<uint16_t>(~check);
  return sum & 0xFFFF;
}

void put_le32(uint8_t* at, uint32_t v) {
  for (int k = 0; k < 4; ++k)
    at[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t get_le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

} // namespace

void minireq_info::set_check() { check = static_cast<uint16_t>(words_complement_sum(*this, 0)); }

bool minireq_info::check_mini_req() const { return words_complement_sum(*this, check) == 0; }

void minireq_info::write(uint8_t* out) const {
  put_le32(out, piece);
  put_le32(out + 4, offset);
  put_le32(out + 8, length);
  put_le32(out + 12, midx);
  out[16] = static_cast<uint8_t>(check);
  out[17] = static_cast<uint8_t>(check >> 8);
}

minireq_info minireq_info::read(const uint8_t* in) {
  minireq_info r;
  r.piece = get_le32(in);
  r.offset = get_le32(in + 4);
  r.length = get_le32(in + 8);
  r.midx = get_le32(in + 12);
  r.check = static_cast<uint16_t>(in[16] | (in[17] << 8));
  return r;
}

void minipece::mntohl() {
  piece = ntohl(piece);
  offset = ntohl(offset);
  midx = ntohl(midx);
}
