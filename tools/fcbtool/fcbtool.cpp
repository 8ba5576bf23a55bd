// fcbtool: piece storage from the shell.
//
//   fcbtool create METAFILE DIR          create the task's (empty) data files
//   fcbtool store METAFILE SOURCE DIR    write SOURCE's files (laid end to end
//                                        as the metafile lists them) through
//                                        the piece cache into DIR
//   fcbtool verify METAFILE DIR          check every piece against its hash;
//                                        prints the bitfield, exit 1 when any
//                                        piece is missing or damaged
//   fcbtool dat CONTROL_FILE [PIECES]    print a task control file
//
// Exit status 0 on success, 1 on a failed check, 2 on bad usage or input.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "VM/VmTorrentParser.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFilePool.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/VmFileSystem.h"

// Runs piece storage by hand from the shell. The create, store and verify commands first go
// through load(), which registers the metafile's task and yields the info hash that the later
// storage calls are keyed by. Storage work then moves on when a command calls
// CVmFileThread::run_pass itself, so the passes have to come before the bitfield is read for the
// result. The dat command stands apart: it opens a control file through CVpPersist and needs no
// task. The counter declared here is raised by the storage callbacks and helps decide the exit
// status of store.
extern std::atomic<int32_t> g_standalone_refetch;

namespace {

// Returns the bad-usage status so that main can end with "return usage()".
int usage() {
  std::fprintf(stderr,
               "usage: fcbtool create METAFILE DIR\n"
               "       fcbtool store METAFILE SOURCE DIR\n"
               "       fcbtool verify METAFILE DIR\n"
               "       fcbtool dat CONTROL_FILE [PIECES]\n");
  return 2;
}

std::wstring wide(const char* s) { return string_to_wstring(s); }

// Loads the metafile's task into storage; null hash on failure.
bool load(const char* metafile, const char* dir, VM::peer& hash, uint64_t& total) {
  VM::torrent_file torrent(wide(metafile));
  if (!torrent.is_valid()) {
    std::fprintf(stderr, "fcbtool: %s: not a valid metafile: %s (error %d)\n", metafile,
                 torrent.reason().c_str(), torrent.last_err());
    return false;
  }
  hash = VM::peer(torrent.m_info_hash.data(), 20);
  total = 0;
  // The sum of the file lengths is the task's size; cmd_store also uses it to recognise the last
  // block.
  for (const auto& f : torrent.m_files) total += static_cast<uint64_t>(f.second);
  file_system_load_file(hash, wide(metafile), &torrent, L"", wide(dir), CVpBitField(), total, false);
  // Storage's acceptance is read back here: an empty task torrent for this hash means that it
  // refused the metafile.
  if (file_system_get_task_torrent(hash).empty()) {
    std::fprintf(stderr, "fcbtool: %s: metafile refused by storage (piece length or paths)\n",
                 metafile);
    return false;
  }
  return true;
}

int cmd_create(const char* metafile, const char* dir) {
  VM::peer hash;
  uint64_t total = 0;
  if (!load(metafile, dir, hash, total)) return 2;
  // load() has to come first, because this lookup and the piece count below both go by the hash it
  // fills in.
  FileSystem::CVmFilePool::instance().find_queue(hash, 0, [](FileSystem::CVmFileQueue& q) {
    q.create_files();
    return 0;
  });
  std::printf("%s created: %llu bytes in %u pieces\n", hash.to_hex().c_str(),
              static_cast<unsigned long long>(total), file_system_get_piece_count(hash));
  return 0;
}

int cmd_store(const char* metafile, const char* source, const char* dir) {
  VM::peer hash;
  uint64_t total = 0;
  if (!load(metafile, dir, hash, total)) return 2;
  // Parsed a second time because load() keeps its own torrent_file local and hands back just the
  // hash and the total.
  VM::torrent_file torrent(wide(metafile));
  // Holds the block being gathered, at most 16384 bytes and not a whole piece. It lives outside
  // the file loop because a block can span the end of one file and the start of the next.
  std::string piece;
  uint64_t at = 0;
  std::vector<char> block(16384);
  for (const auto& [path, length] : torrent.m_files) {
    std::string name = wstring_to_string(path);
    // Each round drops one slash until no double slash is left, so "a///b" becomes "a//b" and then
    // "a/b".
    for (size_t p; (p = name.find("//")) != std::string::npos;) name.erase(p, 1);
    std::ifstream in(std::string(source) + "/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fcbtool: cannot read %s/%s\n", source, name.c_str());
      return 2;
    }
    for (int64_t left = length; left > 0;) {
      // Reads stop at the next 16384-byte boundary of the whole stream, not of the file. After a
      // first file of 20000 bytes, 3616 bytes are pending, so the next file's first read takes at
      // most 12768.
      const auto n = static_cast<size_t>(std::min<int64_t>(left, 16384 - (at % 16384)));
      in.read(block.data(), static_cast<std::streamsize>(n));
      // A source file shorter than the metafile says ends the command with status 2; bytes beyond
      // the listed length are not read.
      if (in.gcount() != static_cast<std::streamsize>(n)) return 2;
      piece.append(block.data(), n);
      at += n;
      left -= static_cast<int64_t>(n);
      // The second condition writes out the final block, which may be shorter than 16384 bytes.
      if (piece.size() == 16384 || at == total) {
        // The block's stream position gives its piece index (262144 bytes per piece) and its
        // offset within that piece. A start of 278528 gives piece 1, offset 16384.
        const uint64_t start = at - piece.size();
        // Results below -1 mean try the same block again after a pass; -1 and above end the loop.
        while (file_system_write_file(hash, piece.data(), static_cast<uint32_t>(start >> 18),
                                      static_cast<uint32_t>(start & 0x3FFFF),
                                      static_cast<int32_t>(piece.size())) < -1)
          FileSystem::CVmFileThread::run_pass();  // cache full: let it flush
        piece.clear();
        // Flushes during the blocks of pieces 63, 127 and so on, so that long inputs are worked
        // off along the way.
        if ((start >> 18) % 64 == 63) FileSystem::CVmFileThread::run_pass();
      }
    }
  }
  // Handles what is still waiting since the last pass; the bitfield and the damage counter are
  // read after it.
  FileSystem::CVmFileThread::run_pass();
  const CVpBitField bits = file_system_get_bitfield(hash);
  std::printf("%s stored %u/%u pieces, %d damaged\n", hash.to_hex().c_str(), bits.set_count(),
              bits.bit_total(), g_standalone_refetch.load());
  // A full bitfield alone is not enough: one write reported with result 0 also makes the status 1.
  return bits.all_set() && g_standalone_refetch == 0 ? 0 : 1;
}

int cmd_verify(const char* metafile, const char* dir) {
  VM::peer hash;
  uint64_t total = 0;
  if (!load(metafile, dir, hash, total)) return 2;
  const uint32_t pieces = file_system_get_piece_count(hash);
  // As a task does on load: find which files exist (finished ones under
  // their final names), then check every piece.
  std::vector<CSubFileInfo> missing;
  CVpBitField all(pieces, true);
  file_system_verify_files(hash, missing, all, CVpBitField());
  for (const auto& m : missing) std::printf("missing: %s\n", wstring_to_string(m.name).c_str());
  file_system_rebuild_file(hash);
  // The rebuild advances through these passes. The inclusive bound gives one pass more than there
  // are pieces, so there is a pass even for a count of 0.
  for (uint32_t i = 0; i <= pieces; ++i) FileSystem::CVmFileThread::run_pass();
  const CVpBitField bits = file_system_get_bitfield(hash);
  std::printf("%s %u/%u pieces verified\n%s\n", hash.to_hex().c_str(), bits.set_count(),
              bits.bit_total(), bits.to_string().c_str());
  return bits.all_set() ? 0 : 1;
}

int cmd_dat(const char* path, const char* pieces) {
  try {
    CVpPersist store(wide(path));
    if (pieces != nullptr) store.init(static_cast<uint32_t>(std::stoul(pieces)));
    store.load_all();
    // Zeroed so that the printout has defined values even where a getter leaves its arguments
    // alone.
    int32_t file = 0, offset = 0, a = 0, b = 0;
    store.get_play_position(file, offset);
    store.get_pair(a, b);
    std::printf("records:");
    for (uint8_t t : store.record_types()) std::printf(" %u", t);
    // The temporary strings behind the c_str() calls live until the whole printf call has ended,
    // so their pointers stay valid here.
    std::printf("\nurl: %s\nfolder: %s\nstate: %d\nprivilege: %d\nsetting: %d\npair: %d %d\n"
                "version: %d\nplay: file %d offset %d\nbitfield: %s (%u/%u)\nhead: %s\nmp4 heads: %zu\n",
                wstring_to_string(store.get_task_url()).c_str(),
                wstring_to_string(store.get_save_folder()).c_str(), store.get_state(),
                store.get_privilege(), store.get_setting(), a, b, store.get_version(), file, offset,
                store.get_bitfield().to_string().c_str(), store.get_bitfield().set_count(),
                store.get_bitfield().bit_total(), store.get_head_bitfield().to_string().c_str(),
                store.get_mp4_heads().size());
    uint32_t stamp = 0;
    const bool trusted = store.get_data_stamp(stamp);
    // A stamp that does not match is split in two: 0 reads as never recorded, any other value as a
    // piece record that has changed since.
    std::printf("data stamp: %08x (%s)\n", stamp,
                trusted ? "matches the piece record"
                : stamp == 0 ? "not recorded: the pieces are checked on load"
                             : "piece record changed: the pieces are checked on load");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fcbtool: %s: bad control file (%s)\n", path, e.what());
    return 1;
  }
}

} // namespace

int main(int argc, char** argv) {
  // Every command needs at least one argument after its name; the exact count is checked per
  // command below, and a mismatch ends in usage().
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  int rc;
  if (cmd == "create" && argc == 4)
    rc = cmd_create(argv[2], argv[3]);
  else if (cmd == "store" && argc == 5)
    rc = cmd_store(argv[2], argv[3], argv[4]);
  else if (cmd == "verify" && argc == 4)
    rc = cmd_verify(argv[2], argv[3]);
  else if (cmd == "dat" && (argc == 3 || argc == 4))
    rc = cmd_dat(argv[2], argc == 4 ? argv[3] : nullptr);
  else
    return usage();
  // Reached after failed commands too, since they return their status to here instead of exiting;
  // rc keeps that status across the teardown.
  file_system_destroy_all();
  return rc;
}
