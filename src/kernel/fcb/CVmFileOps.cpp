// The file operations of types 1 to 13 (the file thread's work); types 14
// and 15 live with the MP4 parser thread.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/fcb/CVmFileOp.h"
#include "kernel/fcb/CVmFilePieceCache.h"
#include "kernel/fcb/CVmFilePool.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmStorageReport.h"

namespace FileSystem {

// make_file_op passes the two MP4 types on to this, so callers need just one builder.
std::unique_ptr<CVmFileOp> make_mp4_file_op(int32_t type,
                                            std::unique_ptr<CVmFileOpConfiguration> config);

namespace {

// The largest metafile or description read whole to serve it: a file grown
// (or replaced) far past any real one would be read into memory at once.
constexpr int64_t kMaxSmallFile = 64ll << 20;

using Config = std::unique_ptr<CVmFileOpConfiguration>;

// Finishes in one pass whatever the pool answers; a failure is not retried from here.
class CVmCreateFileOp : public CVmFileOp {
public:
  explicit CVmCreateFileOp(Config c) : CVmFileOp(kOpCreateFile, std::move(c)) {}
  int32_t execute() override {
    CVmFilePool::instance().create_file(config()->hash);
    return 0;
  }
};

// The error is dropped: whoever posted this is not told whether the folder exists.
class CVmCreateDirectoryOp : public CVmFileOp {
public:
  explicit CVmCreateDirectoryOp(Config c) : CVmFileOp(kOpCreateDirectory, std::move(c)) {}
  int32_t execute() override {
    int error = 0;
    make_directories(config()->directory, error);
    return 0;
  }
};

// Hands the bytes to the piece cache, with piece_idx as the piece and offset as the place inside
// it. The buffer belongs to the configuration and is freed with the operation.
class CVmWriteMediaFileOp : public CVmFileOp {
public:
  explicit CVmWriteMediaFileOp(Config c) : CVmFileOp(kOpWriteMediaFile, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (c->buffer && c->length != 0)
      CVmFilePieceCache::instance().write_data(c->hash, c->buffer.get(),
                                               static_cast<uint64_t>(c->piece_idx),
                                               static_cast<int32_t>(c->offset), c->length,
                                               c->file_type, true, kDataVod);
    return 0;
  }
};

// Goes to the file pool, not through the piece cache. The target path travels in player_file_name,
// and an empty buffer or zero length does nothing.
class CVmWriteSmallFileOp : public CVmFileOp {
public:
  explicit CVmWriteSmallFileOp(Config c) : CVmFileOp(kOpWriteSmallFile, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (c->buffer && c->length != 0)
      CVmFilePool::instance().write_small_file(c->hash, c->buffer.get(), c->player_file_name,
                                               c->offset, c->length, c->file_type);
    return 0;
  }
};

// Walks a range of one file in steps that never cross a piece boundary, asking the cache first and
// the disk second.
class CVmReadFileForPlayerOp : public CVmFileOp {
public:
  explicit CVmReadFileForPlayerOp(Config c) : CVmFileOp(kOpReadFileForPlayer, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (c->file_type != 0 || c->for_seed || c->length <= 0) return 0;
    // The cap equals the buffer's size, two pieces of 256 KiB, so the steps below cannot run past
    // its end.
    const int32_t length = std::min<int32_t>(c->length, 524288);
    auto& pool = CVmFilePool::instance();
    // The configured offset counts from the start of the named file; from here on the offset is
    // one in the whole task, which is what piece boundaries are measured in.
    uint64_t offset =
        pool.get_total_offset(c->hash, c->player_file_name, static_cast<uint64_t>(c->offset));
    std::vector<char> buffer(524288);
    int64_t remaining = length;
    // The first step stops at the next piece boundary. For 512 KiB at offset 300 KiB, which is 44
    // KiB into a piece, the steps are 212, 256 and 44 KiB.
    int64_t step = std::min<int64_t>(kPieceSize - (offset & kPieceMask), remaining);
    char* out = buffer.data();
    while (remaining > 0) {
      // The pool is asked only when the cache fails; when both fail, the rest of the range is
      // given up.
      if (CVmFilePieceCache::instance().read_data(c->hash, out, offset, static_cast<int32_t>(step),
                                                  c->file_type) != 0 &&
          pool.read(c->hash, out, offset, static_cast<int32_t>(step)) != 0)
        break;
      remaining -= step;
      offset += static_cast<uint64_t>(step);
      out += step;
      step = std::min<int64_t>(remaining, kPieceSize);
    }
    return 0;  // the data is discarded: nobody waits for it
  }
};

// Brings one piece into the cache for serving to peers. The key names the piece in the cache,
// while the position tells the pool where to read; both are built differently for on-demand and
// live tasks.
class CVmReadMediaFileForSeedOp : public CVmFileOp {
public:
  explicit CVmReadMediaFileForSeedOp(Config c) : CVmFileOp(kOpReadMediaForSeed, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (!c->for_seed || c->length == 0) return 0;
    auto& cache = CVmFilePieceCache::instance();
    auto& pool = CVmFilePool::instance();
    uint64_t key;
    uint64_t position;
    int32_t kind;
    // Only the low 32 bits count, which leaves the upper half free for the live part number below.
    const auto chunk_or_piece = static_cast<uint64_t>(c->piece_idx) & 0xFFFFFFFFu;
    if (c->vod) {
      key = chunk_or_piece;
      position = key * kPieceSize;
      kind = kDataVod;
    } else {
      const auto offset = static_cast<uint64_t>(c->offset);
      // A live key holds the part number in the upper half and the chunk in the lower; the
      // position holds the part's byte offset in its upper half instead. Offset 600 KiB in chunk 7
      // is part 2: the key is (2 << 32) | 7 and the position (524288 << 32) | 7.
      key = ((offset >> kPieceShift) << 32) | chunk_or_piece;
      position = ((offset & ~kPieceMask) << 32) | chunk_or_piece;
      kind = kDataLive;
    }
    // A piece already cached is not read or checked again.
    if (cache.has_piece(c->hash, key, c->file_type)) return 0;
    const int64_t length = pool.get_piece_length(c->hash, key);
    // A negative length is a lookup's error code and 0 a piece with no
    // bytes: nothing to load. The cache's buffer holds one piece: a longer
    // length would be read past its end.
    if (length <= 0 || length > static_cast<int64_t>(kPieceSize)) return 0;
    // Read straight into the cache's buffer: through a load buffer of its
    // own, every byte a seed serves was copied once more (half of the file
    // thread of a seed serving nine peers).
    // An on-demand piece is checked against its hash at every load
    // (read_piece_for_peer): one that fails is not served.
    bool changed = false;
    const auto n = static_cast<int32_t>(length);
    // The reader answers true only when the buffer was filled. It sets changed by reference, and
    // the test below relies on it having run before load_data returns.
    cache.load_data(c->hash, key, n, c->file_type, kind, [&](char* into) {
      if (kind != kDataVod) return pool.read(c->hash, into, position, n) == 0;
      const int32_t rc = pool.read_piece_for_peer(c->hash, static_cast<uint32_t>(key), into, n);
      // Only -2 marks the piece as changed; another read error leaves its stored state alone, so a
      // passing failure does not cause a new download.
      changed = rc == -2;
      return rc == 0;
    });
    if (changed) {
      // Changed on disk since it was stored: never served, fetched again.
      pool.set_piece(c->hash, static_cast<uint32_t>(key), false);
      notify_piece_erased(c->hash, key, kDataVod);
      storage_report(
          "task " + c->hash.to_hex() + ": stored piece " + std::to_string(key) +
          " failed its check when read for a peer; it is dropped and will be fetched again");
    }
    return 0;
  }
};

// Caches what peers ask for besides media: type 4 is the compressed head of one piece, types 1 and
// 3 are small files read whole and cut into pieces.
class CVmReadSmallFileForSeedOp : public CVmFileOp {
public:
  explicit CVmReadSmallFileForSeedOp(Config c) : CVmFileOp(kOpReadSmallForSeed, std::move(c)) {}
  int32_t execute() override {
    const auto* c = config();
    if (!c->for_seed) return 0;
    auto& cache = CVmFilePieceCache::instance();
    auto& pool = CVmFilePool::instance();
    // For a whole file, piece 0 stands for all of it in the cache check; type 4 is looked up piece
    // by piece.
    const uint64_t key =
        c->file_type == 4 ? static_cast<uint64_t>(c->piece_idx) & 0xFFFFFFFFu : 0;
    if (cache.has_piece(c->hash, key, c->file_type)) return 0;
    if (c->file_type == 4) {
      std::string head;
      if (pool.read_compressed_head(c->hash, static_cast<uint32_t>(key), head) == 0 && !head.empty())
        cache.write_data(c->hash, head.data(), key, 0, static_cast<int32_t>(head.size()), 4, false,
                         kDataVod);
      return 0;
    }
    std::wstring path;
    if (c->file_type == 1) path = pool.get_task_torrent(c->hash);
    if (c->file_type == 3) path = pool.get_json(c->hash) + L"_backup";
    // An unknown JSON path comes back empty and leaves the bare "_backup" after the line above, so
    // both forms mean that there is no file. Other file types never set a path and stop here too.
    if (path.empty() || path == L"_backup") return 0;
    const int64_t size = stat_file_size(path);
    // The upper limit also keeps the size within the int32_t that the read below takes.
    if (size <= 0 || size > kMaxSmallFile) return 0;
    std::vector<char> data(static_cast<size_t>(size));
    if (pool.read_small_file(c->hash, data.data(), path, 0, static_cast<int32_t>(size),
                             c->file_type) != 0)
      return 0;
    // A file of 600 KiB is cached as pieces 0 and 1 of 256 KiB and piece 2 of 88 KiB.
    for (int64_t i = 0; i * static_cast<int64_t>(kPieceSize) < size; ++i) {
      const int64_t begin = i * static_cast<int64_t>(kPieceSize);
      const int64_t n = std::min<int64_t>(size - begin, kPieceSize);
      cache.write_data(c->hash, data.data() + begin, static_cast<uint64_t>(i), 0,
                       static_cast<int32_t>(n), c->file_type, false, kDataVod);
    }
    return 0;
  }
};

// Accepts an operation and finishes it in its first pass without touching files. The type is a
// parameter because rename and load share this class.
class CVmNothingOp : public CVmFileOp {
public:
  CVmNothingOp(int32_t type, Config c) : CVmFileOp(type, std::move(c)) {}
  int32_t execute() override { return 0; }
};

// Removes the task from both the pool and the cache, so that pieces cached under its hash do not
// outlast it. The delete_files flag is passed on for the pool to act on.
class CVmDeleteFileOp : public CVmFileOp {
public:
  explicit CVmDeleteFileOp(Config c) : CVmFileOp(kOpDeleteFile, std::move(c)) {}
  int32_t execute() override {
    CVmFilePool::instance().delete_task(config()->hash, config()->delete_files);
    CVmFilePieceCache::instance().remove_task(config()->hash);
    return 0;
  }
};

class CVmDeleteDirectoryOp : public CVmFileOp {
public:
  explicit CVmDeleteDirectoryOp(Config c) : CVmFileOp(kOpDeleteDirectory, std::move(c)) {}
  int32_t execute() override {
    delete_empty_directory(config()->directory);
    return 0;
  }
};

// Makes the same two calls as a delete, but closes the task in the pool instead of deleting it.
class CVmCloseFileOp : public CVmFileOp {
public:
  explicit CVmCloseFileOp(Config c) : CVmFileOp(kOpCloseFile, std::move(c)) {}
  int32_t execute() override {
    CVmFilePool::instance().close_task(config()->hash);
    CVmFilePieceCache::instance().remove_task(config()->hash);
    return 0;
  }
};

// Checks one piece per pass; a rebuild of n pieces takes n + 1 passes.
class CVmRebuildTask : public CVmFileOp {
public:
  // This runs when the factory builds the operation, thus on the posting thread and before
  // queueing: the bitfield is replaced and finished files are hidden before the first piece is
  // checked. The piece count is fixed here for the whole rebuild.
  explicit CVmRebuildTask(Config c) : CVmFileOp(kOpRebuild, std::move(c)) {
    auto& pool = CVmFilePool::instance();
    m_total = pool.get_piece_count(config()->hash);
    pool.set_bitfield(config()->hash, CVpBitField(m_total, true), true);
    pool.hide_finished_files(config()->hash);
  }
  int32_t execute() override {
    const VM::peer& hash = config()->hash;
    auto& pool = CVmFilePool::instance();
    // Answering 1 after each piece lets the other queued operations run in between. With no pieces
    // this branch is skipped, so the division below never meets a zero total.
    if (m_done < m_total) {
      pool.verify_piece(hash, m_done, true);
      ++m_done;
      // Progress in thousandths: 3 of 8 pieces gives 375, and the last piece 1000, which fits
      // int16_t.
      notify_task_statistic(hash, static_cast<int16_t>(uint64_t{m_done} * 1000 / m_total));
      return 1;
    }
    // Reached one pass after the last check, when every piece has been through verify_piece; only
    // then are the files finished.
    query_task_number(hash);
    pool.finish_files(hash);
    return 0;
  }

private:
  // The next piece to check, and so also the number already checked.
  uint32_t m_done = 0;
  uint32_t m_total = 0;
};

} // namespace

std::unique_ptr<CVmFileOp> make_file_op(int32_t type, Config config) {
  // Operations use their configuration without testing it, so none is built without one.
  if (!config) return nullptr;
  switch (type) {
    case kOpCreateFile: return std::make_unique<CVmCreateFileOp>(std::move(config));
    case kOpCreateDirectory: return std::make_unique<CVmCreateDirectoryOp>(std::move(config));
    case kOpWriteMediaFile: return std::make_unique<CVmWriteMediaFileOp>(std::move(config));
    case kOpWriteSmallFile: return std::make_unique<CVmWriteSmallFileOp>(std::move(config));
    case kOpReadFileForPlayer: return std::make_unique<CVmReadFileForPlayerOp>(std::move(config));
    case kOpReadMediaForSeed: return std::make_unique<CVmReadMediaFileForSeedOp>(std::move(config));
    case kOpReadSmallForSeed: return std::make_unique<CVmReadSmallFileForSeedOp>(std::move(config));
    case kOpRename: return std::make_unique<CVmNothingOp>(kOpRename, std::move(config));
    case kOpDeleteFile: return std::make_unique<CVmDeleteFileOp>(std::move(config));
    case kOpDeleteDirectory: return std::make_unique<CVmDeleteDirectoryOp>(std::move(config));
    case kOpCloseFile: return std::make_unique<CVmCloseFileOp>(std::move(config));
    case kOpLoadFile: return std::make_unique<CVmNothingOp>(kOpLoadFile, std::move(config));
    case kOpRebuild: return std::make_unique<CVmRebuildTask>(std::move(config));
    case kOpMp4Parse:
    case kOpSetPositionByTime: return make_mp4_file_op(type, std::move(config));
    default: return nullptr;
  }
}

} // namespace FileSystem
