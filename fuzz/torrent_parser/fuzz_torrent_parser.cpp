// Parses arbitrary bytes as a metafile held in memory.

#include <cstdint>
#include <limits>
#include <vector>

#include "VM/VmTorrentParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  std::vector<uint8_t> input(data, data + size);
  VM::torrent_file torrent(input.data(), static_cast<int32_t>(input.size()));
  torrent.is_valid();
  return 0;
}
