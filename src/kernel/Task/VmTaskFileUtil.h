#pragma once
// Small file and text helpers shared by the task kinds, the seed-file
// sub-tasks and the container. Stateless.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

namespace VM {
class torrent_file;
}

// Writes the bytes to a new file (temporary file + rename). 0, or an error
// number: every write and the close are checked, so a short write is an
// error and leaves no file behind.
int32_t write_seed_file(const std::wstring& path, const char* data, size_t length);
// "<metadata base>/api/torrents_long/<key>/<hash text>"; -1 when either is empty.
int32_t make_json_url(const std::wstring& key, const std::wstring& hash_text, std::wstring& url);
// The last ".vmp" becomes ".gif" and the metafile host the backup image host.
std::wstring make_seed_backup_url(const std::wstring& url);
// The last occurrence of the metadata host becomes the backup metadata host.
std::wstring make_json_backup_url(const std::wstring& url);
int32_t move_seed_file(const std::wstring& from, const std::wstring& to);
// "0" followed by 19 zero bytes, overwritten by the first min(len, 20) bytes.
VM::peer peer_from_text(const std::string& text);
// Percent-decoded UTF-8 when the name holds two or more "%"; else unchanged.
std::wstring url_decode_name(const std::wstring& name);
// "\\" + the description's ".ret.name"; empty when absent or not JSON.
std::wstring json_ret_name(const char* text, size_t length);
// The buffer is content + 40 hex digits of the content's SHA-1 (any case).
// False for a buffer shorter than 40 bytes.
bool seed_file_check(const char* data, size_t length);
// The sum of the lengths of the metafile's files (negative ones count 0).
uint64_t torrent_total_length(const VM::torrent_file& torrent);
// kernel home + "/velmorin/serv/".
std::wstring kernel_serv_dir();
// The folder of the task control files: the kernel's base directory with
// every "/" doubled, then "//velmorin//control//"; created (mode 0700) on
// first use.
std::wstring get_control_directory();
// True for a non-empty URL holding "crt=1".
bool url_has_crt(const std::wstring& url);
