#pragma once
// Task JSON descriptions: the description file of a media item with several
// episodes ({"ret": {"mid", "name", "filename", "path", "ver", "tornum",
// "tors": [{"hashid", "name", "filename", "fsize", "vmp"}, ...]}}) and the
// flattening of any JSON text into a map from leaf path to value text:
// ".ret.mid", ".ret.tors[0].vmp" ... (integers "%d", unsigned "%u", reals
// "%.16g", booleans "true"/"false", null "null"; empty objects and arrays give
// nothing; the first key wins).
//
// Files are read whole and written through a temporary file renamed into
// place, so a crash never leaves half a description. Thread-safe (no shared
// state); callers serialise writes to one file.

#include <cstdint>
#include <map>
#include <string>

using json_flat_map = std::map<std::string, std::string>;

// 0, or -1 for an empty text or one that does not parse.
int32_t json_flatten_text(const std::string& text, json_flat_map& out);
// 0, or -1 when the file is missing, empty or not JSON.
int32_t json_flatten_file(const std::wstring& path, json_flat_map& out);
// Sets ret.<key> = value (text) and rewrites the file on one line; -1 for an
// empty key or a missing, empty or malformed file.
int32_t json_file_set_ret_value(const std::wstring& path, const std::string& key, const std::string& value);
// Copies description A over description B, keeping B's ret.path unless
// keep_path; fills `entries` with A's episodes: index -> "fsize&&vmp&&hashid&&name&&".
int32_t json_combine_task_file(const std::wstring& path_a, const std::wstring& path_b,
                               std::map<int32_t, std::string>& entries, int32_t keep_path);
// A new description: resp "succ"; ret filename = name = `name`, mid, path,
// isall 0, size 0, tornum 0, ver "0". 0, or -1 when the file cannot be written.
int32_t json_write_task_info(const std::wstring& path, const std::string& name, const std::string& mid,
                             const std::string& save_path);
// Enters episode `index` (hashid, filename = name, fsize, vmp); nothing
// changes when that element already has this hashid. 0 or -1.
int32_t json_write_task_torrents(const std::wstring& path, int32_t index, const std::string& hashid,
                                 const std::string& filename, const std::string& fsize,
                                 const std::string& vmp);
// The whole text of a file; empty when it cannot be read.
std::string task_read_text_file(const std::wstring& path);
// Writes `text` durably (temporary file, flush, rename). 0 or -1.
int32_t task_write_text_file(const std::wstring& path, const std::string& text);
