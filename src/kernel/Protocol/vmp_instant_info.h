#pragma once
// vmp_instant_info: the 44-byte peer instant-info record (message type 224),
// sent unchanged. Rates are bytes per second; every quotient or count stored
// in one byte is 255 when it would exceed 255.
//   0..3 BE 36   4 224   5 flag byte   6..7 zero
//   8 top upload rate / 4096        9 current upload rate / 4096
//   10 seeding tasks                11 upload peers
//   12 top download rate / 8192     13 current download rate / 8192
//   14 the task's download rate / 8192
//   15 downloading tasks   16 playing tasks   17 total peers
//   18 the task's download peers    19 a further peer figure of the task
//   20 a task flag (0/1)   21 1   22 1   23 0   24..43 zero
// A plain value.

#include <array>
#include <cstddef>
#include <cstdint>

class vmp_instant_info {
public:
  static constexpr size_t kSize = 44;
  static constexpr uint8_t kType = 224;

  // Writes bytes 0..7 and zeroes the rest.
  explicit vmp_instant_info(uint8_t flag = 0);

  void set_seed_and_uploaders(uint32_t seeding_tasks, uint32_t upload_peers);
  void set_task_counts(uint32_t downloading, uint32_t playing, uint32_t total_peers, uint32_t task_download_peers,
                       uint32_t task_peer_figure, uint32_t task_flag);
  void set_tail(uint8_t a, uint8_t b);
  void set_rates(uint64_t max_upload, uint64_t upload, uint64_t max_download, uint64_t download,
                 uint64_t task_download);

  // Takes up to 44 received bytes (the rest stays zero).
  void assign(const uint8_t* bytes, size_t length);

  uint8_t operator[](size_t i) const { return m_bytes[i]; }
  const uint8_t* data() const { return m_bytes.data(); }
  static constexpr size_t size() { return kSize; }

private:
  std::array<uint8_t, kSize> m_bytes{};
};

// Have-range message (type 181): 16 bytes whose length field says 8.
//   0..3 BE 8   4 181   5 download rate / 8192   6 upload rate / 4096
//   7 a byte value   8..11 BE first piece   12..15 BE piece count
namespace VM {
inline constexpr size_t kHaveRangeBytes = 16;
// REQUIRES: record holds 16 bytes (for all four).
void set_range_header(uint8_t* record, uint32_t first_piece, uint32_t count);
void set_range_rates(uint8_t* record, uint64_t download_rate, uint64_t upload_rate);
uint32_t range_download_rate(const uint8_t* record);
uint32_t range_upload_rate(const uint8_t* record);
} // namespace VM
