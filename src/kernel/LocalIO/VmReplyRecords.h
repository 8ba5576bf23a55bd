#pragma once
// The fixed-layout records UI replies carry in their extra bytes. They are
// the contract with the application, which reads them field by field:
// little-endian integers, packed (no padding anywhere), info hashes as 20 raw
// bytes, wide text [n] as n 32-bit code units holding at most n - 1
// characters and a terminating 0 (longer texts are cut), text [n] as n bytes
// with a terminating 0. Unused bytes are written as zero.
// Each append_* function appends exactly one record of its size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/common/VmPeer.h"

namespace reply_record {

inline constexpr size_t kTaskInfoSize = 1132;       // reply 516
inline constexpr size_t kTaskDetailSize = 7426;     // reply 517
inline constexpr size_t kSubfileSize = 1052;        // reply 518
inline constexpr size_t kHashedSubfileSize = 1072;  // reply 528
inline constexpr size_t kPeerInfoSize = 78;         // reply 520
inline constexpr size_t kTrackerInfoSize = 528;     // reply 519
inline constexpr size_t kServerCmdSize = 8;         // reply 769

inline constexpr size_t kNameChars = 260;
inline constexpr size_t kUrlChars = 1024;
inline constexpr size_t kTrackerTextBytes = 260;

// Little-endian writers, exposed for the reply builder and tests.
void put_u16(std::string& out, uint16_t v);
void put_u32(std::string& out, uint32_t v);
void put_u64(std::string& out, uint64_t v);
// Wide text [chars]: at most chars - 1 code units, then 0, then zeros.
void put_wide_text(std::string& out, std::wstring_view text, size_t chars);
// Text [bytes]: at most bytes - 1 bytes, then 0, then zeros.
void put_text(std::string& out, std::string_view text, size_t bytes);

void append_task_info(std::string& out, const VM::peer& hash, const task::task_info& info);
void append_task_detail(std::string& out, const task::task_info& info);
void append_subfile(std::string& out, const CSubFileInfo& file);
void append_hashed_subfile(std::string& out, const VM::peer& hash, const CSubFileInfo& file);
void append_peer_info(std::string& out, const CVpPeerInfo& peer);
void append_tracker_info(std::string& out, uint32_t retry, uint32_t next_time,
                         std::string_view tracker, std::string_view status);
void append_server_cmd(std::string& out, uint32_t code, uint32_t value);

} // namespace reply_record
