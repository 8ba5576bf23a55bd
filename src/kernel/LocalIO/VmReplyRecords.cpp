/*
 * Turns task, sub-file, peer, tracker and server command data into byte records by appending to a
 * string the caller owns. The append functions decide the order of the fields, and the put helpers
 * decide how one value becomes bytes. No state is kept between calls and no size is checked here,
 * so adding, dropping or moving a field shifts the offset of everything after it and must go
 * together with the size constants in the header.
 */
#include "kernel/LocalIO/VmReplyRecords.h"

#include <algorithm>

namespace reply_record {

// Shifting instead of copying memory makes the result independent of the host's byte order: 0x1234
// goes out as 34 12.
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The cast wraps modulo 2^32, so negative values go out in two's complement: -3 becomes fd ff ff
// ff.
static void put_i32(std::string& out, int32_t v) { put_u32(out, static_cast<uint32_t>(v)); }

void put_wide_text(std::string& out, std::wstring_view text, size_t chars) {
  // Without this return, chars - 1 would wrap to the largest size_t and no text would be cut.
  if (chars == 0) return;
  const size_t n = std::min(text.size(), chars - 1);
  for (size_t i = 0; i < n; ++i)
    put_u32(out, static_cast<uint32_t>(text[i]));
  // n is at most chars - 1, so at least one zero unit always follows the text. A 7-character text
  // in a 1024-unit field writes 28 bytes of text and 4068 of zeros.
  out.append((chars - n) * 4, '\0');
}

void put_text(std::string& out, std::string_view text, size_t bytes) {
  if (bytes == 0) return;
  const size_t n = std::min(text.size(), bytes - 1);
  out.append(text.data(), n);
  out.append(bytes - n, '\0');
}

static void put_hash(std::string& out, const VM::peer& hash) {
  out.append(reinterpret_cast<const char*>(hash.data()), VM::peer::kSize);
}

// With hash and reserved block taking 40 bytes, status lands at 40, file_size at 72, the name at
// 88 and media_file_status at 1128.
void append_task_info(std::string& out, const VM::peer& hash, const task::task_info& info) {
  put_hash(out, hash);
  out.append(20, '\0'); // reserved
  put_i32(out, info.status);
  put_i32(out, info.error_code);
  put_u32(out, info.progress);
  put_u32(out, info.download_rate);
  put_u32(out, info.upload_rate);
  put_u32(out, info.need_time);
  put_u32(out, info.link_users);
  put_u32(out, info.temp_peers);
  put_u64(out, info.file_size);
  put_u32(out, info.global_peers);
  put_u32(out, info.global_seeds);
  put_wide_text(out, info.file_name, kNameChars);
  put_i32(out, info.media_file_status);
}

void append_task_detail(std::string& out, const task::task_info& info) {
  put_i32(out, info.status);
  // Only the number of sub-files goes into this record, not their names or lengths.
  put_i32(out, static_cast<int32_t>(info.subfiles.size()));
  put_u32(out, info.play_position);
  put_u32(out, info.slide_window_start);
  put_i32(out, info.start_up_time);
  // The array's fixed 32 entries fill offsets 20 to 147, so progress starts at 148.
  for (int32_t v : info.running_status)
    put_i32(out, v);
  put_u32(out, info.progress);
  put_u32(out, info.download_rate);
  put_u32(out, info.upload_rate);
  put_u32(out, info.need_time);
  put_u32(out, info.link_users);
  put_u32(out, info.temp_peers);
  // These zeros hold their places in the layout; without the two, piece_size would move from 180
  // to 172.
  put_i32(out, 0); // totalPeers
  put_i32(out, 0); // totalSeeds
  put_u32(out, info.piece_size);
  put_u32(out, info.privilege);
  put_u64(out, info.file_size);
  put_i32(out, 0); // headPieceReady
  put_i32(out, 0); // tailPieceReady
  put_u16(out, info.group);
  put_i32(out, info.media_file_status);
  put_wide_text(out, info.url, kUrlChars);
  put_wide_text(out, info.file_name, kNameChars);
  put_wide_text(out, info.vmp_save_path, kNameChars);
  put_wide_text(out, info.file_save_path, kNameChars);
}

// Length is written before progress, the reverse of their order in the struct.
void append_subfile(std::string& out, const CSubFileInfo& file) {
  put_wide_text(out, file.name, kNameChars);
  put_u64(out, file.length);
  put_i32(out, file.progress);
}

void append_hashed_subfile(std::string& out, const VM::peer& hash, const CSubFileInfo& file) {
  put_hash(out, hash);
  append_subfile(out, file);
}

// Fields are written one by one because the struct in memory may hold padding, for example between
// the 2-byte port and the 4-byte ip, while the record has none.
void append_peer_info(std::string& out, const CVpPeerInfo& p) {
  put_u16(out, p.port);
  // Network order as it is kept: the bytes go out unchanged.
  out.append(reinterpret_cast<const char*>(&p.ip), 4);
  put_u16(out, p.nat_type);
  put_u32(out, p.progress);
  put_u32(out, p.download_rate);
  put_u32(out, p.upload_rate);
  put_u32(out, p.downloaded_kib);
  put_u32(out, p.uploaded_kib);
  put_u32(out, p.mode);
  out.push_back(static_cast<char>(p.d_interest));
  out.push_back(static_cast<char>(p.u_interest));
  put_u32(out, p.d_unchoke);
  put_u32(out, p.u_unchoke);
  put_u32(out, p.d_reqs);
  put_u32(out, p.u_reqs);
  put_u32(out, p.vendor);
  put_u32(out, p.location);
  put_u32(out, p.masks);
  put_u32(out, p.urgency_request_sent);
  put_u32(out, p.urgency_request_received);
  put_u32(out, p.peer_download_rate);
  put_u32(out, p.peer_upload_rate);
}

void append_tracker_info(std::string& out, uint32_t retry, uint32_t next_time,
                         std::string_view tracker, std::string_view status) {
  put_u32(out, retry);
  put_u32(out, next_time);
  put_text(out, tracker, kTrackerTextBytes);
  put_text(out, status, kTrackerTextBytes);
}

void append_server_cmd(std::string& out, uint32_t code, uint32_t value) {
  put_u32(out, code);
  put_u32(out, value);
}

} // namespace reply_record
