// Flattens arbitrary bytes as a task JSON description, from memory and from a
// file, and runs the description edits on the file. Both reads must agree.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "kernel/Task/VmTaskJson.h"
#include "foundation/VmUtf.h"
#include "support/FuzzTempDir.h"

namespace {

int run(const uint8_t* data, size_t size);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }

namespace {

int run(const uint8_t* data, size_t size) {
  static const fuzz::TempDir dir;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json_flat_map from_text;
  const int32_t rc = json_flatten_text(text, from_text);

  const std::wstring path = string_to_wstring(dir.write("a.json", data, size));
  json_flat_map from_file;
  if (json_flatten_file(path, from_file) != rc || from_file != from_text) std::abort();
  if (rc != 0) return 0;

  const std::wstring other = string_to_wstring(dir.file("b.json"));
  json_write_task_info(other, "name", "mid", "/media");
  std::map<int32_t, std::string> entries;
  json_combine_task_file(path, other, entries, 0);
  json_file_set_ret_value(path, "path", "/elsewhere");
  json_write_task_torrents(path, 1, "hash", "file", "10", "vmp://x");
  json_flat_map edited;
  json_flatten_file(path, edited);
  return 0;
}

} // namespace
