// fcb_storage_bench: writes a task of SIZE MiB (default 1024) in 16 KiB
// sub-pieces through the piece cache and the running file thread (pieces
// checked against their SHA-1 and flushed to the data file), reads it back
// through the player path, and reports MB/s for both. The content (a pool of
// distinct pieces, repeated over the file) is generated before either timed
// loop, so the figures measure storage, not the generator. With --cycle it
// instead runs an on-demand cycle cache with a 1 GiB memory setting over a
// moving play position and reports its window and the process's peak RSS.
//
//   fcb_storage_bench DIR [SIZE_MIB]
//   fcb_storage_bench --cycle [PIECES]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VM/VmTorrentParser.h"
#include "kernel/common/CVmSha1Engine.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileCycleCacheManager.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmFileSystem.h"

extern std::atomic<int32_t> g_standalone_refetch;
extern std::atomic<int32_t> g_standalone_stored;

namespace {

constexpr size_t kPiece = 262144;
// Distinct pieces generated up front (16 MiB); piece p holds pool[p % kPool].
constexpr uint32_t kPool = 64;
using Clock = std::chrono::steady_clock;

void make_piece(uint32_t index, std::vector<char>& out) {
  std::mt19937_64 gen(index * 0x9E3779B97F4A7C15ull + 1);
  for (size_t i = 0; i < out.size(); i += 8) {
    const uint64_t v = gen();
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, out.size() - i));
  }
}

std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int run_store(const std::string& dir, uint64_t mib) {
  const uint64_t size = mib << 20;
  const auto pieces = static_cast<uint32_t>((size + kPiece - 1) / kPiece);
  std::vector<std::vector<char>> pool(std::min(kPool, pieces), std::vector<char>(kPiece));
  for (uint32_t i = 0; i < pool.size(); ++i)
    make_piece(i, pool[i]);
  const auto content = [&](uint32_t p) -> const std::vector<char>& {
    return pool[p % pool.size()];
  };
  std::string hashes;
  for (uint32_t p = 0; p < pieces; ++p) {
    const std::vector<char>& piece = content(p);
    CVmSha1Engine sha;
    sha.update(piece.data(), std::min<uint64_t>(kPiece, size - uint64_t{p} * kPiece));
    char digest[20];
    sha.digest_to(digest, 20);
    hashes.append(digest, 20);
  }
  const std::string info = "d" + bstr("length") + "i" + std::to_string(size) + "e" + bstr("name") +
                           bstr("bench.bin") + bstr("piece length") + "i262144e" + bstr("pieces") +
                           bstr(hashes) + "e";
  const std::string meta = "d" + bstr("info") + info + "e";
  VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(meta.data()),
                           static_cast<int32_t>(meta.size()));
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  const std::wstring wdir = string_to_wstring(dir);
  file_system_load_file(hash, wdir + L"/bench.vmp", &torrent, L"", wdir, CVpBitField(), size,
                        false);
  if (file_system_get_piece_count(hash) != pieces) {
    std::fprintf(stderr, "metafile refused\n");
    return 2;
  }
  FileSystem::CVmFileThread::instance()->start();

  const auto t0 = Clock::now();
  for (uint32_t p = 0; p < pieces; ++p) {
    const std::vector<char>& piece = content(p);
    const size_t len = std::min<uint64_t>(kPiece, size - uint64_t{p} * kPiece);
    for (size_t off = 0; off < len; off += 16384) {
      // A full cache refuses new pieces until the file thread has flushed.
      while (file_system_write_file(hash, piece.data() + off, p, static_cast<uint32_t>(off),
                                    static_cast<int32_t>(std::min<size_t>(16384, len - off))) < -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  while (g_standalone_stored.load() + g_standalone_refetch.load() < static_cast<int32_t>(pieces))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double write_s = std::chrono::duration<double>(Clock::now() - t0).count();

  std::vector<char> got(kPiece);
  const auto t1 = Clock::now();
  bool same = true;
  for (uint32_t p = 0; p < pieces; ++p) {
    const size_t len = std::min<uint64_t>(kPiece, size - uint64_t{p} * kPiece);
    if (file_system_read_file_for_player(hash, L"", got.data(), uint64_t{p} * kPiece,
                                         static_cast<int32_t>(len)) != 0)
      same = false;
    same = same && std::memcmp(got.data(), content(p).data(), len) == 0;
  }
  const double read_s = std::chrono::duration<double>(Clock::now() - t1).count();
  FileSystem::CVmFileThread::instance()->stop();
  std::printf("size_mib=%llu pieces=%u damaged=%d write_MBps=%.1f read_MBps=%.1f readback=%s\n",
              static_cast<unsigned long long>(mib), pieces, g_standalone_refetch.load(),
              static_cast<double>(size) / 1e6 / write_s, static_cast<double>(size) / 1e6 / read_s,
              same ? "equal" : "DIFFERENT");
  file_system_destroy_all();
  return same ? 0 : 1;
}

int run_cycle(uint32_t total_pieces) {
  const VM::peer hash("cycle", 5);
  const uint64_t file_len = uint64_t{total_pieces} * kPiece;
  file_system_start_vod_cycle_cache(hash, L"", 1ull << 30, file_len, false);
  const uint32_t window = FileSystem::CVmFileCycleCacheManager::instance().with_cache(
      hash, 0u, [](FileSystem::CVmFileCycleCache& c) { return c.window(); });
  std::vector<char> piece(kPiece, 'c');
  uint32_t next = 0;
  long max_rss = 0;
  for (uint32_t play = 0; play < total_pieces; play += 4) {
    file_system_set_cycle_cache_position(hash, play, 0);
    // Download ahead of the player as far as the window lets it.
    while (next < total_pieces && next < play + window) {
      for (size_t off = 0; off < kPiece; off += 16384)
        file_system_write_file(hash, piece.data() + off, next, static_cast<uint32_t>(off), 16384);
      ++next;
    }
    if (play % 1024 == 0) max_rss = std::max(max_rss, peak_rss_kib());
  }
  std::printf("window_pieces=%u window_MiB=%u pieces_played=%u peak_rss_MiB=%ld\n", window,
              window / 4, total_pieces, std::max(max_rss, peak_rss_kib()) / 1024);
  file_system_destroy_all();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--cycle")
    return run_cycle(argc >= 3 ? static_cast<uint32_t>(std::stoul(argv[2])) : 20000);
  if (argc < 2) {
    std::fprintf(stderr, "usage: fcb_storage_bench DIR [SIZE_MIB] | --cycle [PIECES]\n");
    return 2;
  }
  return run_store(argv[1], argc >= 3 ? std::stoull(argv[2]) : 1024);
}
