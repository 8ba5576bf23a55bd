#pragma once
// What `vmkctl watch` and `vmkctl play` read from a kernel's replies, kept
// apart from the socket so that it can be checked on recorded answers:
// one task's status record of reply 516, the peer rows of reply 520 counted
// by kind, the web server's port of reply 522, and the lines printed from
// them.

#include <cstdint>
#include <string>

#include "VM/UI_Kernel_MSG.pb.h"

namespace vmkctl {

// One line of `watch`.
struct WatchSample {
  uint32_t status = 0;
  uint32_t progress = 0;      // per mille
  uint32_t download_rate = 0; // bytes per second
  uint32_t upload_rate = 0;   // bytes per second
  uint32_t linked = 0;        // connected peers, as the task counts them
  uint32_t candidates = 0;    // candidate peers
  uint64_t file_size = 0;
  // Peer rows of reply 520 by kind; peers_known is false when the kernel
  // gave no peer answer for this line.
  bool peers_known = false;
  uint32_t media_servers = 0; // media-server dialect links
  uint32_t http_sources = 0;  // HTTP sources (rows that name no link)
  uint32_t kernels = 0;       // other kernels, over TCP or reliable UDP
};

enum class TaskLookup {
  kFound,
  kUnknown,   // the kernel answered that it holds no task of this hash
  kAbsent,    // a whole answer without a record of this hash (a list of all tasks lacks it)
  kMalformed, // not a reply 516, or payload bytes that are not whole records
};

// Reads the status record of `hash` (20 raw bytes) from a reply 516, to a
// query by hashes or for all tasks.
TaskLookup read_task_info(const PBSocketInterface::UI_MSG_RESP& reply, const std::string& hash,
                          WatchSample& out);

// Counts the peer rows of a reply 520 by kind into `out` and sets
// peers_known; false (and `out` unchanged) when the payload is not whole
// 78-byte rows or disagrees with the reply's row count.
bool read_peer_kinds(const PBSocketInterface::UI_MSG_RESP& reply, WatchSample& out);

// Storage keeps a task in 256 KiB pieces whatever the metafile declares.
uint32_t piece_total(uint64_t file_size);
// The fewest pieces that give `progress` per mille of `total` when the kernel
// rounds down: exact while a task has at most 1000 pieces (a 250 MiB film),
// a lower bound beyond.
uint32_t pieces_done(uint32_t progress, uint32_t total);

// "0 B/s", "512 B/s", "48.2 KB/s", "61.0 MB/s", "1.25 GB/s" (powers of 1000).
std::string format_rate(uint64_t bytes_per_second);

// "412‰  down 48.2 MB/s  up 0 B/s  peers ms 1 http 0 p2p 0 (linked 1, cand 2)  pieces 330/800"
std::string watch_line(const WatchSample& sample);
// The same as one JSON object on one line.
std::string watch_json(const WatchSample& sample);

// Reply 522 to parameter 6 carries the web server's port in network byte
// order in its low 16 bits.
uint16_t web_port_from_globe(int32_t value);
// The play URL of an on-demand task as the application builds it, on the
// loopback address the kernel's servers are reached at; `hash_hex` is
// written in lower case.
std::string play_url(uint16_t web_port, const std::string& hash_hex);

} // namespace vmkctl
