/*
 * Fills and reads two small peer messages held as raw bytes: the instant-info record, and the
 * have-range message in a caller's buffer. capped_byte divides each figure and limits it to one
 * byte, so readers get rounded-down values. The instant-info setters touch separate bytes and can
 * run in any order, but set_range_header clears the rate bytes and so has to come before
 * set_range_rates.
 */
#include "kernel/Protocol/vmp_instant_info.h"

#include <algorithm>
#include <cstring>

#include "kernel/Protocol/VmWireBytes.h"

using namespace VM::wire;

vmp_instant_info::vmp_instant_info(uint8_t flag) {
  put_be32(m_bytes.data(), 36);
  m_bytes[4] = kType;
  m_bytes[5] = flag;
}

void vmp_instant_info::set_seed_and_uploaders(uint32_t seeding_tasks, uint32_t upload_peers) {
  m_bytes[10] = capped_byte(seeding_tasks, 1);
  m_bytes[11] = capped_byte(upload_peers, 1);
}

void vmp_instant_info::set_task_counts(uint32_t downloading, uint32_t playing, uint32_t total_peers,
                                       uint32_t task_download_peers, uint32_t task_peer_figure, uint32_t task_flag) {
  m_bytes[15] = capped_byte(downloading, 1);
  m_bytes[16] = capped_byte(playing, 1);
  m_bytes[17] = capped_byte(total_peers, 1);
  m_bytes[18] = capped_byte(task_download_peers, 1);
  m_bytes[19] = capped_byte(task_peer_figure, 1);
  m_bytes[20] = task_flag != 0 ? 1 : 0;
}

void vmp_instant_info::set_tail(uint8_t a, uint8_t b) {
  m_bytes[21] = a;
  m_bytes[22] = b;
  m_bytes[23] = 0;
}

void vmp_instant_info::set_rates(uint64_t max_upload, uint64_t upload, uint64_t max_download, uint64_t download,
                                 uint64_t task_download) {
  m_bytes[8] = capped_byte(max_upload, 4096);
  m_bytes[9] = capped_byte(upload, 4096);
  m_bytes[12] = capped_byte(max_download, 8192);
  m_bytes[13] = capped_byte(download, 8192);
  m_bytes[14] = capped_byte(task_download, 8192);
}

void vmp_instant_info::assign(const uint8_t* bytes, size_t length) {
  // Clears the constructor's header bytes too, so a null or short input leaves zeros and no
  // earlier values.
  m_bytes.fill(0);
  if (bytes != nullptr) std::memcpy(m_bytes.data(), bytes, std::min(length, kSize));
}

namespace VM {

void set_range_header(uint8_t* record, uint32_t first_piece, uint32_t count) {
  put_be32(record, 8);
  record[4] = 181;
  record[5] = record[6] = record[7] = 0;
  put_be32(record + 8, first_piece);
  put_be32(record + 12, count);
}

void set_range_rates(uint8_t* record, uint64_t download_rate, uint64_t upload_rate) {
  record[5] = capped_byte(download_rate, 8192);
  record[6] = capped_byte(upload_rate, 4096);
}

// A rate of 10000 is stored as 10000 / 8192 = 1 and comes back as 8192; the highest answer is 255
// * 8192 = 2088960.
uint32_t range_download_rate(const uint8_t* record) { return uint32_t{record[5]} * 8192; }
uint32_t range_upload_rate(const uint8_t* record) { return uint32_t{record[6]} * 4096; }

} // namespace VM
