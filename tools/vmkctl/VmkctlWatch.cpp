/*
 * Turns kernel replies that have already arrived into the text of a watch line, its JSON form and
 * the play URL. The two readers check the command and the payload length first, then step through
 * the packed records by their fixed size. They fill separate fields of one WatchSample, so a
 * refused peer reply still leaves a printable sample with its peers unknown. Both line writers
 * derive the piece counts from file size and progress at print time. Nothing is kept between
 * calls.
 */
#include "VmkctlWatch.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/VmReplyRecords.h"

namespace vmkctl {
namespace {

using PBSocketInterface::UI_MSG_RESP;

// Offsets of the fields read here, in the packed records of replies 516 and
// 520.
constexpr size_t kInfoStatus = 40;
constexpr size_t kInfoError = 44;
constexpr size_t kInfoProgress = 48;
constexpr size_t kInfoDownRate = 52;
constexpr size_t kInfoUpRate = 56;
constexpr size_t kInfoLinked = 64;
constexpr size_t kInfoCandidates = 68;
// Read as eight bytes, unlike the four-byte fields above.
constexpr size_t kInfoFileSize = 72;
constexpr size_t kPeerKind = 6;

// The error code of a record the kernel made for a hash it holds no task of.
constexpr uint32_t kNoTaskError = 2;
// Kind codes of peer rows: NAT type + 100 x link type, plus 500 for a media
// server; a row that names no link keeps 0.
constexpr uint32_t kMediaServerKind = 500;
constexpr uint32_t kLinkedKind = 100;

constexpr uint64_t kPieceBytes = 262144;
// The kernel's UI socket and web server are reached on loopback only.
constexpr const char* kLoopbackHost = "127.0.0.1";

// Builds the number from little-endian bytes, whatever the host's order: 9C 01 00 00 gives 0x19C =
// 412. The cast to uint8_t keeps a byte of 0x80 or more from spreading sign bits over the higher
// bytes. There is no bounds check here; callers first make sure that the payload is whole records.
uint64_t le(const std::string& bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

uint32_t u32(const std::string& bytes, size_t at) { return static_cast<uint32_t>(le(bytes, at, 4)); }

} // namespace

// An empty payload passes the length check, skips the loop and ends as kAbsent. The first record
// with the hash decides the result.
TaskLookup read_task_info(const UI_MSG_RESP& reply, const std::string& hash, WatchSample& out) {
  const std::string& p = reply.payload();
  constexpr size_t size = reply_record::kTaskInfoSize;
  if (reply.command() != UI_RESP_TASK_INFO || p.size() % size != 0) return TaskLookup::kMalformed;
  for (size_t at = 0; at < p.size(); at += size) {
    // Compares 20 payload bytes with the whole of `hash`, so a hash of another length, such as the
    // 40-digit text, matches no record.
    if (p.compare(at, 20, hash) != 0) continue;
    const uint32_t status = u32(p, at + kInfoStatus);
    const uint64_t file_size = le(p, at + kInfoFileSize, 8);
    // The record of an unknown hash is an empty one with only the error set;
    // a task of the kernel always fills its status or its size.
    if (u32(p, at + kInfoError) == kNoTaskError && status == 0 && file_size == 0) return TaskLookup::kUnknown;
    // `out` is first written here, so any result but kFound leaves it as the caller passed it.
    out.status = status;
    out.progress = u32(p, at + kInfoProgress);
    out.download_rate = u32(p, at + kInfoDownRate);
    out.upload_rate = u32(p, at + kInfoUpRate);
    out.linked = u32(p, at + kInfoLinked);
    out.candidates = u32(p, at + kInfoCandidates);
    out.file_size = file_size;
    return TaskLookup::kFound;
  }
  return TaskLookup::kAbsent;
}

bool read_peer_kinds(const UI_MSG_RESP& reply, WatchSample& out) {
  const std::string& p = reply.payload();
  constexpr size_t size = reply_record::kPeerInfoSize;
  if (reply.command() != UI_RESP_PEER_INFO || p.size() % size != 0) return false;
  // The row count is compared only when the reply carries one; otherwise the payload length alone
  // decides.
  if (reply.has_m_query_peer_info_resp() &&
      static_cast<size_t>(reply.m_query_peer_info_resp().peer_num()) != p.size() / size)
    return false;
  // Starts from a copy to keep the status fields, and clears the three counters so that a reused
  // sample does not add up over calls.
  WatchSample counted = out;
  counted.media_servers = counted.http_sources = counted.kernels = 0;
  for (size_t at = 0; at < p.size(); at += size) {
    const uint32_t kind = static_cast<uint32_t>(le(p, at + kPeerKind, 2));
    // The highest threshold must come first: 601 is also above 100 and would otherwise count as a
    // kernel.
    if (kind >= kMediaServerKind) ++counted.media_servers;
    else if (kind >= kLinkedKind) ++counted.kernels;
    else ++counted.http_sources;
  }
  counted.peers_known = true;
  out = counted;
  return true;
}

// Rounds up, as a last partial piece still counts: 262145 bytes make 2 pieces, 0 bytes make none.
uint32_t piece_total(uint64_t file_size) { return static_cast<uint32_t>((file_size + kPieceBytes - 1) / kPieceBytes); }

// Rounds up to undo the kernel's rounding down: 412 of 763 pieces gives (314356 + 999) / 1000 =
// 315. The product is taken in 64 bits because large totals overflow 32. Progress above 1000 is
// held at `total`.
uint32_t pieces_done(uint32_t progress, uint32_t total) {
  if (progress >= 1000) return total;
  return static_cast<uint32_t>((uint64_t{progress} * total + 999) / 1000);
}

std::string format_rate(uint64_t bytes_per_second) {
  if (bytes_per_second < 1000) return std::to_string(bytes_per_second) + " B/s";
  static const char* const kUnits[] = {"KB/s", "MB/s", "GB/s"};
  double v = static_cast<double>(bytes_per_second) / 1000.0;
  size_t unit = 0;
  // Stops at the last unit, so larger rates grow in GB/s instead of running past the table.
  while (v >= 1000.0 && unit + 1 < std::size(kUnits)) {
    v /= 1000.0;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10.0 ? "%.2f %s" : "%.1f %s", v, kUnits[unit]);
  return buf;
}

// Unknown peers print as "-", to keep them apart from a known count of zero. The linked figure is
// the task's own and need not equal the sum of the rows.
std::string watch_line(const WatchSample& s) {
  const uint32_t total = piece_total(s.file_size);
  std::string line = std::to_string(s.progress) + "\u2030  down " + format_rate(s.download_rate) + "  up " +
                     format_rate(s.upload_rate) + "  peers ";
  if (s.peers_known)
    line += "ms " + std::to_string(s.media_servers) + " http " + std::to_string(s.http_sources) + " p2p " +
            std::to_string(s.kernels);
  else
    line += "-";
  line += " (linked " + std::to_string(s.linked) + ", cand " + std::to_string(s.candidates) + ")  pieces " +
          std::to_string(pieces_done(s.progress, total)) + "/" + std::to_string(total);
  return line;
}

// The values are all numbers or null, so nothing needs escaping. "peers" stays present as null
// when unknown, which gives each line the same keys.
std::string watch_json(const WatchSample& s) {
  const uint32_t total = piece_total(s.file_size);
  std::string out = "{\"status\":" + std::to_string(s.status) + ",\"progress\":" + std::to_string(s.progress) +
                    ",\"download_rate\":" + std::to_string(s.download_rate) +
                    ",\"upload_rate\":" + std::to_string(s.upload_rate) + ",\"linked\":" + std::to_string(s.linked) +
                    ",\"candidates\":" + std::to_string(s.candidates);
  if (s.peers_known)
    out += ",\"peers\":{\"media_server\":" + std::to_string(s.media_servers) +
           ",\"http\":" + std::to_string(s.http_sources) + ",\"p2p\":" + std::to_string(s.kernels) + "}";
  else
    out += ",\"peers\":null";
  out += ",\"file_size\":" + std::to_string(s.file_size) +
         ",\"pieces_done\":" + std::to_string(pieces_done(s.progress, total)) +
         ",\"pieces_total\":" + std::to_string(total) + "}";
  return out;
}

// Swaps the two low bytes by arithmetic, so the result does not depend on the host: 0x6822 becomes
// 0x2268 = 8808. Zero stays 0, which `play` reports as a server that is not listening.
uint16_t web_port_from_globe(int32_t value) {
  const auto raw = static_cast<uint32_t>(value);
  return static_cast<uint16_t>(((raw & 0xFFu) << 8) | ((raw >> 8) & 0xFFu));
}

std::string play_url(uint16_t web_port, const std::string& hash_hex) {
  std::string hash;
  // tolower needs an unsigned char value; a negative char would be undefined behaviour. The digits
  // are not checked here.
  for (char c : hash_hex)
    hash.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return std::string("http://") + kLoopbackHost + ":" + std::to_string(web_port) + "/movie/" + hash + ".mp4?movie_index=0&run=false";
}

} // namespace vmkctl
