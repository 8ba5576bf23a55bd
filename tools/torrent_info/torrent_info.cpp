// torrent_info FILE: prints the info hash (40 lower-case hex digits), name,
// piece length and count, trackers and files of a metafile. Exit 1 when the
// metafile is not usable, with what is wrong in words (and the failure code).

#include <cstdio>
#include <string>

#include "VM/VmTorrentParser.h"
#include "foundation/VmUtf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torrent_info FILE\n");
    return 2;
  }
  VM::torrent_file torrent(string_to_wstring(argv[1]));
  for (const auto& path : torrent.m_refused_files)
    std::fprintf(stderr,
                 "torrent_info: %s: file \"%s\" refused: its path leaves the download folder\n",
                 argv[1], wstring_to_string(path).c_str());
  if (!torrent.is_valid()) {
    std::fprintf(stderr, "torrent_info: %s: not a usable metafile: %s (error %d)\n", argv[1],
                 torrent.reason().c_str(), torrent.last_err());
    return 1;
  }
  std::string hash;
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : torrent.m_info_hash) {
    hash.push_back(kHex[b >> 4]);
    hash.push_back(kHex[b & 15]);
  }
  std::printf("info_hash=%s\n", hash.c_str());
  std::printf("name=%s\n", wstring_to_string(torrent.m_name).c_str());
  std::printf("piece_length=%lld\n", static_cast<long long>(torrent.m_piece_length));
  std::printf("piece_count=%llu\n", static_cast<unsigned long long>(torrent.m_piece_count));
  for (const auto& tracker : torrent.m_trackers)
    std::printf("tracker=%s\n", wstring_to_string(tracker).c_str());
  for (const auto& [path, length] : torrent.m_files)
    std::printf("file=%s length=%lld\n", wstring_to_string(path).c_str(),
                static_cast<long long>(length));
  return 0;
}
