/*
 * Builds the tracker client's requests as scrambled byte strings in a buffer the caller supplies.
 * The packer picks a builder by kind, which forwards to pack_announce or pack_scrape; these size
 * the buffer, write the common head, add the queryer's values and scramble last. Both kinds draw
 * on one sequence counter, so the numbers run across announces and scrapes.
 */
#include "kernel/tracker/packer.h"

#include <cstdlib>
#include <cstring>

#include "kernel/session/tracker_header.h"
#include "kernel/tracker/tracker_packets.h"

namespace tracker_common {
namespace {

constexpr uint8_t kFill = 0x30;
constexpr uint16_t kAnnounceCommand = 1;
constexpr uint16_t kAnnounceVersion = 3;
constexpr uint16_t kPackerScrapeCommand = 2;
constexpr uint16_t kScrapeVersion = 2;
constexpr uint16_t kFullProgress = 1000;

uint8_t* bytes(std::string& out) { return reinterpret_cast<uint8_t*>(out.data()); }

// Bytes 0-3 random (the scrambling step replaces them), then length, command,
// version and the next sequence number.
void fill_head(uint8_t* m, uint32_t length, uint16_t command, uint16_t version) {
  put16(m + 2, static_cast<uint16_t>(std::rand()));
  put16(m, static_cast<uint16_t>(std::rand()));
  put32(m + 4, length);
  put16(m + 8, command);
  put16(m + 10, version);
  put16(m + 12, tracker_next_sequence());
}

} // namespace

int pack_announce(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) {
  out.assign(kAnnounceSize, static_cast<char>(kFill));
  uint8_t* m = bytes(out);
  fill_head(m, kAnnounceSize, kAnnounceCommand, kAnnounceVersion);
  put16(m + 14, static_cast<uint16_t>(std::rand()));

  tracker_client_info_t client;
  queryer.get_client_info(client);
  std::memcpy(m + 40, client.peer_id, kHashSize);
  put32(m + 60, client.public_ip);
  put32(m + 64, client.local_ip);
  put16(m + 68, client.public_port);
  put16(m + 70, client.local_port);
  put16(m + 72, client.third_port);
  m[74] = client.nat_type;
  m[75] = client.constant;
  put32(m + 76, client.kernel_version);
  put16(m + 80, client.nat_info);

  task_info_t task;
  // The head is already filled here, so a failed announce still uses up a sequence number and
  // leaves an unscrambled, partial request in out. Callers must discard it on -1.
  if (queryer.query_task(hash, task) != 0) return -1;
  // Bit 15 is always set, and bits 7 and 15 of n are masked away: 5 gives 0x8005, 128 gives
  // 0x8000.
  put16(m + 82, static_cast<uint16_t>(0x8000u | (static_cast<uint32_t>(n) & 0x7F7Fu)));
  std::memcpy(m + 16, task.hash, kHashSize);
  // Full progress is sent as the marker 0x8000 instead of 1000; other figures go out as they are,
  // 999 as 0x03E7.
  put16(m + 36, task.progress == kFullProgress ? 0x8000 : task.progress);
  put16(m + 38, task.second_figure);

  // Must come last, because fields written after it would go out unscrambled.
  tracker_header_scramble(m, static_cast<int>(kAnnounceSize), static_cast<int>(kAnnounceSize));
  return 0;
}

int pack_scrape(const std::string& hash, i_task_queryer& queryer, std::string& out, int) {
  // Bytes 14 and 15 get no value below, so they keep the fill.
  out.assign(kScrapeSize, static_cast<char>(kFill));
  uint8_t* m = bytes(out);
  fill_head(m, kScrapeSize, kPackerScrapeCommand, kScrapeVersion);
  tracker_client_info_t client;
  queryer.get_client_info(client);
  put16(m + 16, client.nat_info);
  put16(m + 18, 1);
  // A hash shorter than 20 bytes leaves fill behind it, and a longer one is cut, so the copy stays
  // inside the 40 bytes.
  std::memcpy(m + 20, hash.data(), std::min(hash.size(), kHashSize));
  tracker_header_scramble(m, static_cast<int>(kScrapeSize), static_cast<int>(kScrapeSize));
  return 0;
}

int packer_announce::pack(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) {
  return pack_announce(hash, queryer, out, n);
}

int packer_scrape::pack(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) {
  return pack_scrape(hash, queryer, out, n);
}

packer::packer()
    : m_builders{std::make_unique<packer_announce>(), std::make_unique<packer_scrape>()} {}

int packer::pack(int kind, const std::string& hash, i_task_queryer& queryer, std::string& out, int n) {
  // The kind is the index into m_builders, so the order in the constructor is part of the
  // contract.
  if (kind < 0 || kind >= static_cast<int>(m_builders.size())) return -1;
  // The builders overwrite out before they read the hash, so the copy keeps the hash intact even
  // if both arguments are the same string.
  const std::string copy = hash;
  return m_builders[static_cast<size_t>(kind)]->pack(copy, queryer, out, n);
}

packer& tracker_packer() {
  static packer instance;
  return instance;
}

} // namespace tracker_common
