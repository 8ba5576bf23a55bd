/*
 * Keeps the data of one task on disk and records which pieces are there. A film task first writes
 * into one temporary file; once load_torrent has mapped the metafile's files to fragments, data
 * goes to those, while a live task has one file per chunk. locate turns an offset into a fragment
 * and a piece range, copy_across moves the bytes, and a failed write becomes backup files that
 * restore_backups puts back later. set_piece keeps the task's and the fragments' bitfields in step
 * and triggers renames. Calls come in under the pool's mutex; m_mutex here covers the temporary
 * file.
 */
#include "kernel/fcb/CVmFileQueue.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>

#include "VM/VmTorrentParser.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmBackupFile.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmTaskCalls.h"

namespace FileSystem {

namespace {

// Rounds up: with 262,144-byte pieces, 262,145 bytes make 2 pieces and 0 bytes make none.
uint32_t pieces_of(uint64_t length) {
  return static_cast<uint32_t>((length + kPieceMask) >> kPieceShift);
}

// Walks the path part by part and refuses an absolute path and the parts "." and "..". Empty parts
// are skipped, so "a//b" passes while "a/../b" does not.
bool safe_relative_path(const std::wstring& path) {
  if (path.empty() || path.front() == L'/') return false;
  size_t start = 0;
  bool any = false;
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    // A NUL inside a part would end the name early in the system calls, so the file opened would
    // not be the one tested here.
    if (part == L"." || part == L".." || part.find(L'\0') != std::wstring::npos) return false;
    if (!part.empty()) any = true;
    start = end + 1;
  }
  return any;
}

} // namespace

// Answers 0 for a metafile that this storage can hold. One without piece hashes passes whatever
// its piece length. With hashes the counts must agree: files of 600,000 bytes in all need exactly
// 3 hashes and a piece count of 3.
int32_t CVmFileQueue::check_torrent(const VM::torrent_file& torrent) {
  if (torrent.m_files.empty()) return -1;
  uint64_t total = 0;
  for (const auto& [path, length] : torrent.m_files) {
    // A path that leaves the task folder would write over the user's files.
    if (length < 0 || !safe_relative_path(path)) return -1;
    total += static_cast<uint64_t>(length);
  }
  if (torrent.m_piece_hashes.empty()) return 0;
  // Pieces are stored and checked 262,144 bytes at a time: hashes of pieces
  // of another length, or of another number of pieces, match none of them,
  // and every piece would fail its check and be fetched again for ever.
  if (torrent.m_piece_length != static_cast<int64_t>(kPieceSize) ||
      torrent.m_piece_hashes.size() != pieces_of(total) || torrent.m_piece_count != pieces_of(total))
    return -1;
  return 0;
}

// The temporary file is set up before the metafile is looked at, because load_torrent decides
// whether to drop it, rename it into place or keep it. Without a usable metafile the bitfield is
// sized from total_len and the queue works on the temporary file alone.
CVmFileQueue::CVmFileQueue(const VM::peer& hash, const std::wstring& torrent_path,
                           VM::torrent_file* torrent, uint64_t total_len, const std::wstring& dir,
                           bool copyright)
    : m_hash(hash), m_kind(Kind::kVod), m_dir(doubled_directory(dir)), m_task_len(total_len),
      m_copyright(copyright) {
  m_temp = std::make_unique<CVmFileFragment>(hash, 0, total_len, hash.to_hex_wide() + L".mp4");
  if (torrent_path.empty() || load_torrent(torrent_path, torrent) != 0) {
    m_bitfield.init(pieces_of(m_task_len));
    m_is_torrent_download = false;
  }
}

CVmFileQueue::CVmFileQueue(const VM::peer& hash, const std::wstring& dir, const std::wstring& name)
    : m_hash(hash), m_kind(Kind::kLive), m_dir(doubled_directory(dir)), m_task_name(name) {}

// A film's files stay on disk, while a live task's chunk files go with the queue. The creation
// thread is joined first because it reads m_hash and m_dir through this, and a std::thread
// destroyed while joinable ends the process.
CVmFileQueue::~CVmFileQueue() {
  join_create_thread();
  close_all_files();
  if (m_kind == Kind::kLive) delete_all_files();
  m_files.clear();
  CVmPieceHashRegistry::instance().remove(m_hash);
}

// Switches the queue to the metafile's files: builds the fragments, settles the temporary file,
// corrects length and piece count, and registers the hashes. A refused metafile answers -1 before
// anything is changed. torrent may be null, and then torrent_path is parsed into an object that
// lives only for this call.
int32_t CVmFileQueue::load_torrent(const std::wstring& torrent_path, VM::torrent_file* torrent) {
  std::unique_ptr<VM::torrent_file> loaded;
  if (torrent == nullptr) {
    loaded = std::make_unique<VM::torrent_file>(torrent_path);
    torrent = loaded.get();
  }
  if (!torrent->is_valid() || check_torrent(*torrent) != 0) {
    dump20("refused metafile|infohash_id:%1%|path:%2%|", m_hash.to_hex(), torrent_path);
    return -1;
  }
  m_task_name = torrent->m_name;
  m_piece_len = static_cast<uint32_t>(torrent->m_piece_length);
  m_files.clear();
  uint64_t offset = 0;
  uint32_t index = 0;
  // Fragments are keyed by their place in the metafile and laid end to end: files of 100 and 50
  // bytes start at offsets 0 and 100. locate and copy_across rely on this order.
  for (const auto& [path, length] : torrent->m_files) {
    auto [it, inserted] = m_files.emplace(
        index, CVmFileFragment(m_hash, offset, static_cast<uint64_t>(length), path));
    // Looks under both names, since a finished file has lost its working suffix. Empty files do
    // not count: the creation thread makes those before any data arrives.
    for (const std::wstring& at : {it->second.working_path(m_dir), it->second.final_path(m_dir)}) {
      struct stat st {};
      if (::stat(wstring_to_string(at).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        m_found_stored_data = true;
    }
    // A file is renamed to its final name as its last piece is stored, just
    // before that piece is recorded in the control file: a process that ended
    // in between leaves the finished file under its final name while the
    // control file still lacks the piece. It is taken under that name; a
    // working file made beside it would hide its stored pieces.
    if (!m_copyright && is_regular_path(it->second.working_path(m_dir)) != 0 &&
        is_regular_path(it->second.final_path(m_dir)) == 0)
      it->second.clear_suffix();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_temp) {
      // With no piece in the head bitfield the temporary file holds nothing worth keeping.
      // Otherwise it can become a data file as a whole, but only one of its own length whose
      // working file does not exist yet; renaming over an existing one would destroy its data.
      if (head_bitfield_copy(m_hash).set_count() == 0) {
        drop_temporary_file();
      } else if (m_temp->length() == it->second.length() &&
                 is_regular_path(it->second.working_path(m_dir)) != 0) {
        // The folder must exist or the rename fails. If it fails all the same, m_temp stays and
        // verify_temporary_pieces later copies its pieces over one by one.
        m_temp->close_handle();
        make_directory_tree(path_directory(it->second.working_path(m_dir)));
        int error = 0;
        if (rename_path(m_temp->working_path(m_dir), it->second.working_path(m_dir), error) == 0)
          m_temp.reset();
      }
    }
    offset += static_cast<uint64_t>(length);
    ++index;
  }
  // The metafile's total wins over the length the task was made with. Piece numbers from the old
  // length no longer fit, so the bitfield is set up again with the metafile's count.
  if (offset != m_task_len) {
    m_task_len = offset;
    m_bitfield.init(static_cast<uint32_t>(torrent->m_piece_count));
    log_id(374, "%1%|%2%|%3%|%4%", m_hash.to_hex(), m_task_len, offset, torrent_path);
  } else if (m_bitfield.bit_total() != torrent->m_piece_count) {
    // A queue made with its metafile has no bitfield yet; the pool's
    // set_bitfield fills it right after.
    m_bitfield.init(static_cast<uint32_t>(torrent->m_piece_count));
  }
  m_torrent_path = torrent_path;
  m_is_torrent_download = true;
  // Pieces already stored (in the moved temporary file) mark their files;
  // renaming waits until they are verified.
  if (m_bitfield.set_count() != 0) set_bitfield(CVpBitField(m_bitfield), true);
  // The registry is where every later piece check finds its hash. The metafile object gives its
  // hashes up here, so the same object cannot supply them a second time.
  std::vector<VM::peer> hashes;
  hashes.reserve(torrent->m_piece_hashes.size());
  for (const auto& h : torrent->m_piece_hashes) hashes.emplace_back(h.data(), h.size());
  torrent->m_piece_hashes.clear();
  CVmPieceHashRegistry::instance().add(m_hash, hashes);
  m_is_torrent_download = true;
  return 0;
}

// Switching off only changes the flag; the fragments stay. Switching on is a no-op for a film
// whose files are already mapped, and otherwise loads the metafile, so -1 means that it was
// refused.
int32_t CVmFileQueue::set_torrent_download(bool flag, const std::wstring& torrent_path,
                                           VM::torrent_file* torrent) {
  if (!flag) {
    m_is_torrent_download = false;
    return 0;
  }
  if (m_kind == Kind::kVod && m_is_torrent_download && !m_files.empty()) return 0;
  return load_torrent(torrent_path, torrent);
}

int32_t CVmFileQueue::set_json(const std::wstring& path) {
  if (path.empty()) return -1;
  m_json_path = path;
  return 0;
}

// Replaces the stored pieces but never the piece count. With a count of 10 and an incoming
// bitfield of 4, pieces 0 to 3 are taken over and 4 to 9 end up unset.
void CVmFileQueue::set_bitfield(const CVpBitField& bitfield, bool no_rename) {
  const uint32_t count = m_bitfield.bit_total();
  if (bitfield.bit_total() == count) {
    m_bitfield = bitfield;
  } else {
    // A bitfield of another size (an empty one for a new task) keeps the
    // piece count of the file set; only the pieces both know are taken.
    CVpBitField resized(count);
    for (uint32_t i = 0; i < std::min(count, bitfield.bit_total()); ++i)
      if (bitfield.test(i)) resized.Set(i);
    m_bitfield = resized;
  }
  // m_bitfield already has these values; the loop is there for set_piece's other effects, which
  // are the fragments' bitfields, the dropped checks and the renaming of finished files.
  for (uint32_t i = 0; i < count; ++i) set_piece(i, m_bitfield.test(i), no_rename);
}

int32_t CVmFileQueue::start_create_thread() {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
  // waited for first.
  join_create_thread();
  // The thread gets the paths, taken here under the pool's mutex, and never
  // touches the fragments: their descriptors, names and the map belong to the
  // pool's callers, which may close or rename them while it runs.
  m_create_thread = std::thread([this, paths = working_paths()] {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed creation is dumped instead.
    try {
      create_files(paths);
    } catch (const std::exception& e) {
      dump20("create file thread failed|infohash_id:%1%|%2%|", m_hash.to_hex(), e.what());
    }
  });
  return 0;
}

void CVmFileQueue::join_create_thread() {
  if (m_create_thread.joinable()) m_create_thread.join();
}

bool CVmFileQueue::has_temporary_file() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_temp != nullptr;
}

// Deletes the file from disk as well as the object, so any piece held only there is lost.
// load_torrent calls this with m_mutex already held, which works because the mutex is recursive.
void CVmFileQueue::drop_temporary_file() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_temp) return;
  m_temp->close_handle();
  if (is_regular_path(m_temp->working_path(m_dir)) == 0) m_temp->remove_file(m_dir);
  m_temp.reset();
}

// ---- Locating and moving data ----

int32_t CVmFileQueue::locate(uint64_t offset, int32_t length, Located& out) const {
  // A live offset is packed: 0x0004000000000007 means chunk 7 at position 262,144, which is piece
  // 1 of that chunk. A film's offset counts from the start of the task, and without a metafile the
  // key stays 0.
  if (m_kind == Kind::kLive) {
    out.key = static_cast<uint32_t>(offset & 0xFFFFFFFFu);
    out.offset = offset >> 32;
    if (m_files.count(out.key) == 0) return -1;
  } else {
    out.offset = offset;
    out.key = 0;
    if (m_is_torrent_download) {
      bool found = false;
      for (const auto& [key, file] : m_files) {
        if (file.is_in_range(offset)) {
          out.key = key;
          found = true;
          break;
        }
      }
      if (!found) return -1;
    }
  }
  // Both ends are inclusive: offset 262,000 with length 500 touches pieces 0 and 1. The length
  // must be at least 1, since 0 would put the end before the start. Pieces count within the chunk
  // for a live task and within the whole task for a film.
  out.first = static_cast<uint32_t>(out.offset >> kPieceShift);
  out.last = static_cast<uint32_t>((out.offset + static_cast<uint64_t>(length) - 1) >> kPieceShift);
  return 0;
}

// Opens the file on first use. A deleted file stays writable through a descriptor that is still
// open, and the data would vanish when it closes, so a film's descriptor is tested for that first
// and the file is then made anew.
int32_t CVmFileQueue::ensure_open(CVmFileFragment& file) {
  if (file.is_open() && m_kind == Kind::kVod && file.handle_was_removed()) lose_file(file);
  if (file.is_open()) return 0;
  // Noted before the open, because afterwards the file exists either way. Only a failed creation
  // is reported to the task; a failed open of an existing file just answers rc.
  const bool creating = is_regular_path(file.working_path(m_dir)) != 0;
  if (creating) make_directory_tree(path_directory(file.working_path(m_dir)));
  const int32_t rc = file.open_handle(m_dir);
  // As a fragment's create does: a data file that cannot be made (a folder
  // in its place, say) is the task's error 4.
  if (rc != 0 && creating) notify_file_error(m_hash, kTaskErrorCreate);
  return rc;
}

// Takes back everything recorded about a data file that disappeared while open, and tells the task
// piece by piece.
void CVmFileQueue::lose_file(CVmFileFragment& file) {
  dump20("data file gone|infohash_id:%1%|file:%2%|", m_hash.to_hex(), wstring_to_string(file.file_name()));
  file.close_handle();
  // Written again under its working name.
  file.set_suffix();
  // The range includes pieces shared with neighbouring files: such a piece is incomplete once one
  // of its files is gone. Pieces that were not stored need no notice.
  for (uint32_t p = file.first_piece(); p <= file.last_piece() && p < m_bitfield.bit_total(); ++p) {
    if (!m_bitfield.test(p)) continue;
    set_piece(p, false, false);
    notify_piece_erased(m_hash, p, kDataVod);
  }
  notify_storage_error(m_hash, kTaskErrorCreate);
}

// Moves length bytes starting at position inside file key and goes on into the following files. A
// non-null read_into makes it a read, otherwise write_from is written. Position 90 in a 100-byte
// file with length 30 moves 10 bytes there and 20 at the start of the next file. A failure answers
// -1 with the earlier bytes already moved.
int32_t CVmFileQueue::copy_across(uint32_t key, uint64_t position, char* read_into,
                                  const char* write_from, int32_t length) {
  auto it = m_files.find(key);
  if (it == m_files.end()) return -1;
  uint64_t remaining = static_cast<uint64_t>(length);
  uint64_t done = 0;
  while (remaining > 0) {
    CVmFileFragment& file = it->second;
    if (position > file.length()) return -1;
    // n is 0 at the end of a file or in an empty one; such a file is not opened, and the loop
    // steps on to the next.
    const uint64_t n = std::min(remaining, file.length() - position);
    if (n > 0) {
      // Reading never creates a missing data file.
      if (read_into != nullptr && !file.is_open() && is_regular_path(file.working_path(m_dir)) != 0)
        return -1;
      if (ensure_open(file) != 0) return -1;
      if (read_into != nullptr) {
        dump20("Read data from file|infohash_id:%1%|fileidx:%2%|offset:%3%|len:%4%|",
               m_hash.to_hex(), it->first, position, n);
        if (file.read_bytes(read_into + done, position, static_cast<uint32_t>(n)) != 0) return -1;
      } else {
        dump20("Write data to file|infohash_id:%1%|fileidx:%2%|offset:%3%|pieceidx:%4%|len:%5%|",
               m_hash.to_hex(), it->first, position, position >> kPieceShift, n);
        if (file.write_bytes(write_from + done, position, static_cast<uint32_t>(n)) != 0) return -1;
      }
    }
    remaining -= n;
    done += n;
    if (remaining == 0) break;
    if (m_kind == Kind::kLive) return -1;  // a chunk range never continues in another file
    ++it;
    if (it == m_files.end()) return -1;
    position = 0;
  }
  return 0;
}

// Tries the temporary file first and the data files second, and answers -1 unless every piece of
// the range is recorded as stored. The bytes are not compared with their hashes here; read_checked
// and read_piece_for_peer do that.
int32_t CVmFileQueue::read(char* buffer, uint64_t offset, int32_t length) {
  Located at;
  if (buffer == nullptr || length < 1 || locate(offset, length, at) != 0) return -1;
  dump20("Read data from files|infohash_id:%1%|fileidx:%4%|offset:%2%|len:%3%|", m_hash.to_hex(),
         offset, length, at.key);
  if (m_kind == Kind::kVod) {
    const TempRead from_temp = read_temporary(buffer, offset, length, at.first, at.last);
    // A temporary file that holds the range but cannot be read ends the call, because the data
    // files do not have those pieces.
    if (from_temp != TempRead::kNotHeld) return from_temp == TempRead::kRead ? 0 : -1;
    if (!m_is_torrent_download) return -1;
  }
  auto it = m_files.find(at.key);
  if (it == m_files.end()) return -1;
  if (m_kind == Kind::kVod) {
    // The queue's bitfield can lag behind the task's own. When the task has the whole range, the
    // queue takes those pieces over and reads on.
    if (m_bitfield.count_range(at.first, at.last + 1) != at.last - at.first + 1) {
      if (!task_bitfield_has_piece(m_hash, at.first, at.last)) return -1;
      log_id(316, "%1%|%2%|%3%|%4%|%5%", m_hash.to_hex(), at.first, at.last, offset, length);
      for (uint32_t p = at.first; p <= at.last; ++p) set_piece(p, true, false);
    }
  } else if (it->second.bitfield().count_range(at.first, at.last + 1) != at.last - at.first + 1) {
    return -1;
  }
  // A live position already counts within the chunk, while a film's is turned from a task offset
  // into one within the file.
  const uint64_t position =
      m_kind == Kind::kLive ? at.offset : at.offset - it->second.offset_in_total();
  if (copy_across(at.key, position, buffer, nullptr, length) != 0) return -1;
  dump20("Read data from files success |infohash_id:%1%|fileidx:%4%|offset:%2%|len:%3%|",
         m_hash.to_hex(), offset, length, at.key);
  return 0;
}

// Answers kNotHeld unless the head bitfield has every piece of the range and the file exists, so a
// caller can go on to the data files. The task offset is used as it is, because the temporary file
// starts at offset 0 of the task.
CVmFileQueue::TempRead CVmFileQueue::read_temporary(char* buffer, uint64_t offset, int32_t length,
                                                    uint32_t first, uint32_t last) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_temp) return TempRead::kNotHeld;
  if (head_bitfield_copy(m_hash).count_range(first, last + 1) != last - first + 1 ||
      is_regular_path(m_temp->working_path(m_dir)) != 0)
    return TempRead::kNotHeld;
  if (!m_temp->is_open() && m_temp->open_handle(m_dir) != 0) return TempRead::kFailed;
  return m_temp->read_bytes(buffer, offset, static_cast<uint32_t>(length)) == 0 ? TempRead::kRead
                                                                                : TempRead::kFailed;
}

int32_t CVmFileQueue::write(const char* buffer, uint64_t offset, int32_t length) {
  // Only the piece cache writes here, with pieces that passed their check:
  // whole pieces that reached the data files count as checked.
  const bool track = m_kind == Kind::kVod && m_is_torrent_download && length > 0;
  // Must run before the write. Afterwards the files' stamp would contain this write's own change,
  // and a change made from outside could no longer be told from it.
  if (track) drop_checks_if_files_changed();
  bool reached = false;
  const int32_t rc = write_range(buffer, offset, length, OnFailure::kBackup, &reached);
  if (!track) return rc;
  if (reached) {
    const uint64_t end = offset + static_cast<uint64_t>(length);
    // Only pieces that the write covers in full count as checked: 262,244 bytes at offset 0 of a
    // larger task mark piece 0 but not piece 1. A short last piece counts when the write reaches
    // its end.
    for (uint32_t p = static_cast<uint32_t>(offset >> kPieceShift); uint64_t{p} << kPieceShift < end; ++p) {
      const int64_t n = get_piece_length(p);
      if (n > 0 && uint64_t{p} << kPieceShift >= offset && (uint64_t{p} << kPieceShift) + n <= end)
        mark_checked(p, true);
    }
  }
  m_checked_stamp = files_stamp();  // this write's own change
  return rc;
}

void CVmFileQueue::drop_checks_if_files_changed() { drop_checks_if_changed(files_stamp()); }

// Equal stamps mean that no file's size or time has moved since the checks were made. Any
// difference drops all checks, because the stamp does not say which file changed.
void CVmFileQueue::drop_checks_if_changed(uint64_t stamp) {
  if (stamp == m_checked_stamp) return;
  m_checked.clear();
  m_checked_stamp = stamp;
}

// Sizes the set of checked pieces when it is first needed and again whenever the piece count has
// changed, which starts it afresh.
void CVmFileQueue::mark_checked(uint32_t piece, bool passed) {
  if (m_checked.bit_total() != m_bitfield.bit_total()) m_checked.init(m_bitfield.bit_total());
  if (passed)
    m_checked.Set(piece);
  else
    m_checked.UnSet(piece);
}

// Answers 1 for a good piece and 0 for a bad one or an index past the end. A piece checked earlier
// is not read again while the files' stamp stands. The verdict also goes into the bitfields, so a
// bad piece stops counting as stored and a good one may finish its file.
int32_t CVmFileQueue::check_piece(uint32_t piece) {
  if (piece >= get_task_piece_count()) return 0;
  drop_checks_if_files_changed();
  if (is_checked(piece)) return 1;
  std::vector<char> buffer(kPieceSize);
  const bool good = piece_is_good(piece, buffer);
  // Without a metafile piece_is_good finds only that the piece can be read, not that it matches a
  // hash, so nothing is remembered.
  if (m_is_torrent_download) mark_checked(piece, good);
  set_piece(piece, good, false);
  return good ? 1 : 0;
}

// Reads, then makes sure that each touched piece has passed its check. On -2 the buffer is already
// filled and must be thrown away, and failed names the first bad piece. A live task, or a film
// without its metafile, gets the plain result of read.
int32_t CVmFileQueue::read_checked(char* buffer, uint64_t offset, int32_t length, uint32_t& failed) {
  const int32_t rc = read(buffer, offset, length);
  if (rc != 0 || m_kind != Kind::kVod || !m_is_torrent_download) return rc;
  Located at;
  if (locate(offset, length, at) != 0) return -1;
  drop_checks_if_files_changed();
  for (uint32_t p = at.first; p <= at.last; ++p) {
    // check_piece would answer 1 here too, but it takes the stamp of all files again for each
    // piece; this test saves that.
    if (is_checked(p)) continue;
    if (check_piece(p) != 1) {
      failed = p;
      return -2;
    }
  }
  return 0;
}

// length must be that of the whole piece, because the hash covers all of it. Answers 0 for bytes
// that match, -1 when they cannot be read or have no hash, and -2 when they differ; the bitfield
// is not changed by a mismatch here.
int32_t CVmFileQueue::read_piece_for_peer(uint32_t piece, char* buffer, int32_t length) {
  const uint64_t offset = uint64_t{piece} << kPieceShift;
  auto& hashes = CVmPieceHashRegistry::instance();
  // A piece without a registered hash cannot be checked: it is not served,
  // and stays stored (only a hash that differs drops it).
  if (!hashes.has_piece(m_hash, piece)) return -1;
  if (m_kind != Kind::kVod || !m_is_torrent_download || piece >= get_task_piece_count()) {
    if (read(buffer, offset, length) != 0) return -1;
    return hashes.check_piece(m_hash, piece, buffer, static_cast<uint32_t>(length)) ? 0 : -2;
  }
  // Every load is hashed, however long the files have stood unchanged: a
  // change made behind the kernel's back need not move their times. The
  // files' fingerprint is taken before the read, so a change after it
  // drops the players' checks at their next read.
  drop_checks_if_files_changed();
  if (read(buffer, offset, length) != 0) return -1;
  const bool good = hashes.check_piece(m_hash, piece, buffer, static_cast<uint32_t>(length));
  mark_checked(piece, good);
  return good ? 0 : -2;
}

// Forgets earlier verdicts so that each piece is read and hashed again. The stamp is taken at the
// same time; with the old one, the next call could drop the new verdicts.
void CVmFileQueue::begin_piece_check() {
  m_checked.clear();
  m_checked_stamp = files_stamp();
  m_piece_check_running = true;
}

// Writes to wherever the task's data lives now. With kBackup a failed write is saved as backup
// files and can still answer 0; reached_files tells that case from a real write. kFail is for data
// that a backup already holds, where another backup would be pointless.
int32_t CVmFileQueue::write_range(const char* buffer, uint64_t offset, int32_t length,
                                  OnFailure on_failure, bool* reached_files) {
  if (buffer == nullptr || length < 1) return -1;
  if (is_directory_path(m_dir) != 0 && make_directory_tree(m_dir) != 0) return -1;
  Located at;
  if (locate(offset, length, at) != 0) return -1;

  if (m_kind == Kind::kVod && !m_is_torrent_download) {
    int32_t rc = -1;
    {
      // The lock covers only work on the temporary file and is released before the pieces are
      // recorded and reported.
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (!m_temp) return -1;
      if (!m_temp->is_open()) {
        // An existing file is opened with its contents, so pieces from an earlier run are kept.
        if (is_regular_path(m_temp->working_path(m_dir)) == 0)
          rc = m_temp->open_handle(m_dir);
        else
          rc = m_temp->create_if_absent(m_dir);
        if (rc != 0) return -1;
      }
      rc = m_temp->write_bytes(buffer, offset, static_cast<uint32_t>(length));
    }
    if (rc == 0) {
      for (uint32_t p = at.first; p <= at.last; ++p) {
        set_piece(p, true, false);
        notify_piece_checked(m_hash, p, true);
      }
    }
    return rc;
  }

  dump20("Write data to files|infohash_id:%1%|fileidx:%2%|offset:%3%|len:%4%|", m_hash.to_hex(),
         at.key, offset, length);
  auto it = m_files.find(at.key);
  if (it == m_files.end()) return -1;
  const uint64_t position =
      m_kind == Kind::kLive ? at.offset : at.offset - it->second.offset_in_total();
  if (copy_across(at.key, position, nullptr, buffer, length) == 0) {
    if (reached_files != nullptr) *reached_files = true;
    for (uint32_t p = at.first; p <= at.last; ++p) {
      // A live task keeps its pieces in each chunk's own bitfield; the task-wide one is not used
      // here.
      if (m_kind == Kind::kLive) {
        it->second.bitfield().Set(p);
        rename_if_finished(it->second, false);
      } else {
        set_piece(p, true, false);
      }
    }
    return 0;
  }
  if (on_failure == OnFailure::kFail) return -1;
  // The key tells live chunks apart. A film's piece number is already unique in the task, so its
  // key is 0.
  const int32_t rc = backup(buffer, m_kind == Kind::kLive ? at.key : 0, length, at.first, at.last);
  // A film's piece counts as stored once its backup exists. A live piece is not marked, so reads
  // of it answer -1 until a restore has written it into the chunk file.
  if (rc == 0 && m_kind == Kind::kVod)
    for (uint32_t p = at.first; p <= at.last; ++p) set_piece(p, true, false);
  return rc;
}

// An empty suffix means that the file already has its final name. The suffix is cleared only after
// the rename has worked, so a failed one is tried again at the next call.
void CVmFileQueue::rename_if_finished(CVmFileFragment& file, bool no_rename) {
  if (!file.is_finish() || m_copyright || no_rename || file.suffix().empty()) return;
  dump20("Rename file|filename:%1%|copyright:%2%|", file.file_name(), m_copyright);
  if (file.rename_to_final(m_dir) == 0) file.clear_suffix();
}

// Records one piece for the task and for its files, and is where a finished file gets its final
// name. Clearing a piece also drops its check, so that new data for it is hashed again. The caller
// must keep piece below the piece count.
void CVmFileQueue::set_piece(uint32_t piece, bool present, bool no_rename) {
  if (present) {
    m_bitfield.Set(piece);
  } else {
    m_bitfield.UnSet(piece);
    m_checked.UnSet(piece);
  }
  if (m_kind == Kind::kVod && !m_is_torrent_download) return;
  // Every fragment is offered the piece, because one piece can hold the end of one file and the
  // start of the next.
  for (auto& [key, file] : m_files) {
    if (file.set_piece(piece, present) == 0) rename_if_finished(file, no_rename);
  }
}

// For a live task piece is packed, with the chunk index in the low 32 bits and the piece within
// the chunk in the high 32. With 262,144-byte pieces, piece 1 of a 300,000-byte chunk has 37,856
// bytes. 0 means no bytes there, and negative values are errors.
int64_t CVmFileQueue::get_piece_length(uint64_t piece) {
  if (m_kind == Kind::kLive) {
    auto it = m_files.find(static_cast<uint32_t>(piece & 0xFFFFFFFFu));
    if (it == m_files.end()) return -2;
    const uint64_t start = (piece >> 32) * m_piece_len;
    // A piece past the chunk's end has no bytes: the unsigned difference
    // would wrap and give it a whole piece, and a read or write of that
    // length runs past the end of the chunk's file.
    if (start >= it->second.length()) return 0;
    return static_cast<int64_t>(std::min<uint64_t>(m_piece_len, it->second.length() - start));
  }
  // Signed on purpose: with no pieces the right side is -1 and every index is refused, where an
  // unsigned 0 - 1 would wrap and let them all through.
  if (static_cast<int64_t>(piece) > static_cast<int64_t>(m_bitfield.bit_total()) - 1) return -3;
  if (m_piece_len == 0) return -4;
  const uint64_t start = piece * m_piece_len;
  if (m_task_len <= start) return -5;
  return static_cast<int64_t>(std::min<uint64_t>(m_piece_len, m_task_len - start));
}

int32_t CVmFileQueue::query_subpieces(uint64_t offset, int32_t length, int32_t& total_out) {
  Located at;
  if (length < 1) return 0;
  if (m_kind == Kind::kVod) {
    at.first = static_cast<uint32_t>(offset >> kPieceShift);
    at.last = static_cast<uint32_t>((offset + static_cast<uint64_t>(length) - 1) >> kPieceShift);
    // A film is counted in whole pieces of 16 sub-pieces, so even a 1-byte range gives a total of
    // 16.
    total_out = static_cast<int32_t>((at.last - at.first + 1) * 16);
    // The task's own count wins when it differs (its bitfield is the record).
    uint64_t count = m_bitfield.count_range(at.first, at.last + 1);
    if (!task_bitfield_has_range(m_hash, at.first, at.last, count))
      log_id(315, "%1%|%2%|%3%|%4%|%5%", m_hash.to_hex(), at.first, at.last, offset, length);
    return static_cast<int32_t>(count * 16);
  }
  if (locate(offset, length, at) != 0) {
    total_out = 0;
    return 0;
  }
  const CVmFileFragment& file = m_files.at(at.key);
  int64_t remaining = length;
  int32_t downloaded = 0;
  // Counts sub-pieces rounded up within each piece. With 262,144-byte pieces and 16,384-byte
  // sub-pieces, all 300,000 bytes of a chunk give 16 + 3 = 19. A piece without bytes counts as 1,
  // so remaining shrinks on every turn.
  for (uint32_t p = at.first; p <= at.last && remaining > 0; ++p) {
    const int64_t s = std::min<int64_t>(remaining, get_piece_length((uint64_t{p} << 32) | at.key));
    const int32_t n = s >= 1 ? static_cast<int32_t>((s + kSubPieceSize - 1) / kSubPieceSize) : 1;
    total_out += n;
    if (file.bitfield().test(p)) downloaded += n;
    remaining -= int64_t{n} * kSubPieceSize;
  }
  dump20("query live subpiece|fileidx:%1%|offset:%2%|sub_total_count:%3%|downloaded:%4%|", at.key,
         at.offset, total_out, downloaded);
  return downloaded;
}

// ---- Files ----

std::vector<std::wstring> CVmFileQueue::working_paths() const {
  std::vector<std::wstring> paths;
  paths.reserve(m_files.size());
  for (const auto& [key, file] : m_files) paths.push_back(file.working_path(m_dir));
  return paths;
}

void CVmFileQueue::create_files() const { create_files(working_paths()); }

// Runs on the creation thread with paths taken beforehand and stops at the first file that cannot
// be made.
void CVmFileQueue::create_files(const std::vector<std::wstring>& paths) const {
  dump20("create file begin in thread|infohash_id:%1%|", m_hash.to_hex());
  if (is_directory_path(m_dir) != 0 && make_directory_tree(m_dir) != 0) return;
  for (const auto& path : paths)
    if (create_path(path) != 0) return;
  dump20("create file end in thread|infohash_id:%1%|", m_hash.to_hex());
}

// An existing file is left untouched, so stored data survives a repeated creation.
int32_t CVmFileQueue::create_path(const std::wstring& path) const {
  if (is_regular_path(path) == 0) return 0;
  make_directory_tree(path_directory(path));
  // A descriptor of its own, closed at once: the fragment opens the file
  // lazily when data moves.
  int fd = -1;
  int error = 0;
  if (open_file_handle(path, fd, error) != 0) {
    notify_file_error(m_hash, kTaskErrorCreate);
    return -1;
  }
  close_file_handle(fd);
  return 0;
}

int32_t CVmFileQueue::create_file(uint32_t index) {
  auto it = m_files.find(index);
  return it == m_files.end() ? -1 : create_path(it->second.working_path(m_dir));
}

int32_t CVmFileQueue::open_file(uint32_t index) {
  auto it = m_files.find(index);
  return it == m_files.end() ? -1 : it->second.open_handle(m_dir);
}

int32_t CVmFileQueue::delete_file(uint32_t index) {
  dump20("delete file|fileidx=%1%|", index);
  auto it = m_files.find(index);
  if (it == m_files.end()) return -1;
  it->second.remove_file(m_dir);
  return 0;
}

// Names start with a prefix made from the info hash, so backups of other tasks in the same folder
// are left out.
std::vector<std::wstring> CVmFileQueue::list_backups() const {
  const std::string prefix = backup_prefix(m_hash);
  std::vector<std::wstring> names;
  scan_directory(m_dir, names,
                 [&](const std::string& name) { return name.compare(0, prefix.size(), prefix) == 0; });
  return names;
}

void CVmFileQueue::delete_all_files() {
  dump20("delete all file|");
  // A creation still running could make a file again after it was removed below.
  join_create_thread();
  std::vector<std::wstring> subdirs;
  for (auto& [key, file] : m_files) {
    file.remove_file(m_dir);
    // A finished file may lie under its final name while the fragment still has its working
    // suffix.
    if (!file.suffix().empty()) delete_file_path(file.final_path(m_dir));
    // Files under sub-folders of the task folder leave those folders behind.
    std::wstring rel = file.file_name();
    // Collects each parent folder: "a/b/c.mp4" gives "a/b" and then "a". The test for slash > 0
    // keeps slash - 1 from wrapping.
    for (size_t slash = rel.rfind(L'/'); slash != std::wstring::npos && slash > 0;
         slash = rel.rfind(L'/', slash - 1)) {
      subdirs.push_back(m_dir + rel.substr(0, slash));
    }
  }
  if (m_kind == Kind::kLive) m_files.clear();
  for (const auto& name : list_backups()) delete_file_path(m_dir + name);
  drop_temporary_file();
  // A folder's path is longer than its parent's, so sorting by length puts the inner folders
  // first; a parent can be empty only after they are gone.
  std::sort(subdirs.begin(), subdirs.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  // Folders go only when empty: a task's delete removes its own files and
  // leaves whatever else the user keeps in the folder (deleting the folder
  // whole lost the user's own files kept beside the film).
  for (const auto& d : subdirs) delete_empty_directory(d);
  delete_empty_directory(m_dir);
}

void CVmFileQueue::close_all_files() {
  for (auto& [key, file] : m_files) file.close_handle();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_temp) m_temp->close_handle();
}

void CVmFileQueue::finish_files() {
  for (auto& [key, file] : m_files) {
    if (!m_copyright && file.is_finish() && !file.suffix().empty() &&
        file.rename_to_final(m_dir) == 0)
      file.clear_suffix();
    file.close_handle();
  }
}

// Undoes the final naming: finished files go back to their working names. The suffix follows only
// a rename that worked, so the fragment keeps naming the file that is really there.
int32_t CVmFileQueue::hide_finished_files() {
  close_all_files();
  for (auto& [key, file] : m_files) {
    if (file.suffix().empty() && file.rename_to_working(m_dir) == 0) file.set_suffix();
  }
  return 0;
}

// Tells whether the data file exists and brings the fragment's suffix in line with the name found.
// If a file is gone its piece bits are cleared, and one that had its final name starts over under
// its working name.
bool CVmFileQueue::check_file(uint32_t index) {
  auto it = m_files.find(index);
  if (it == m_files.end()) return false;
  CVmFileFragment& file = it->second;
  if (is_regular_path(file.working_path(m_dir)) == 0) return true;
  if (file.suffix() != kWorkSuffix) {
    file.bitfield().clear();
    file.set_suffix();
    return false;
  }
  if (is_regular_path(file.final_path(m_dir)) == 0) {
    file.clear_suffix();
    return true;
  }
  file.bitfield().clear();
  return false;
}

// Compares the record with the files on disk and makes the corrected bitfield the task's own.
// Missing files lose their pieces, backups and the pieces in need_check are then counted as
// stored, and files that are gone are appended to missing. False means that at least one file was
// missing.
bool CVmFileQueue::verify_files(std::vector<CSubFileInfo>& missing, CVpBitField& bitfield,
                                const CVpBitField& need_check) {
  dump20("verify_files|infohash_id:%1%|bitfield.set:%2%|bitfield_need_check.set:%3%|",
         m_hash.to_hex(), bitfield.set_count(), need_check.set_count());
  // Before its metafile a task's pieces outside the temporary file live in
  // files it does not know yet (a stored metafile that was lost): they are
  // kept, and checked once the metafile is back (VmStoredPieceCheck).
  uint32_t c = 0;
  bool none_missing = true;
  CVmFileFragment* previous = nullptr;
  for (auto& [key, file] : m_files) {
    uint32_t n = file.bitfield().bit_total();
    // c is the first piece not yet covered by an earlier file, so a shared piece must be counted
    // once. If file 0 has pieces 0 to 2 and file 1 has 2 to 4, file 1 adds 2 pieces and starts at
    // c = 3; when it is missing, the shared piece 2 is cleared as c - 1.
    if (c > 0 && previous != nullptr && previous->last_piece() == file.first_piece() && n > 0) --n;
    if (!check_file(key)) {
      none_missing = false;
      missing.push_back({file.file_name(), file.progress(), file.length()});
      if (c > 0) {
        bitfield.UnSet(c - 1);
        if (previous != nullptr) previous->set_piece(c - 1, false);
      }
      for (uint32_t p = c; p < c + n; ++p) bitfield.UnSet(p);
    }
    c += n;
    previous = &file;
  }
  const std::wstring hex = m_hash.to_hex_wide();
  // After the loop above, so that a piece whose data file is missing still counts when a backup
  // holds it.
  for (const auto& name : list_backups()) {
    BackupName parsed;
    if (parse_backup_file_name(name, hex, parsed) != 0) continue;
    bitfield.Set(static_cast<uint32_t>(parsed.piece_idx));
    set_piece(static_cast<uint32_t>(parsed.piece_idx), true, false);
  }
  for (uint32_t p = 0; p < need_check.bit_total(); ++p) {
    if (!need_check.test(p)) continue;
    bitfield.Set(p);
    set_piece(p, true, false);
  }
  m_bitfield = bitfield;
  // The caller's bitfield may have another size; then no piece is taken from it.
  if (m_bitfield.bit_total() != get_task_piece_count()) m_bitfield.init(get_task_piece_count());
  return none_missing;
}

// Reads and hashes the piece again whatever was checked before. The result shows only in the
// bitfield, as the return value is 0 either way.
int32_t CVmFileQueue::verify_piece(uint32_t piece, bool no_rename) {
  std::vector<char> buffer(kPieceSize);
  const bool good = piece_is_good(piece, buffer);
  set_piece(piece, good, no_rename);
  return 0;
}

// Reads the whole piece, from the temporary file or else from the data files, and compares it with
// its hash when there is a metafile. Without one, being readable is enough. It changes no
// bitfield; the callers act on the answer.
bool CVmFileQueue::piece_is_good(uint32_t piece, std::vector<char>& buffer) {
  buffer.resize(kPieceSize);
  const int64_t length = get_piece_length(piece);
  bool present = false;
  const uint64_t offset = uint64_t{piece} << kPieceShift;
  const TempRead from_temp =
      m_kind == Kind::kVod && length > 0
          ? read_temporary(buffer.data(), offset, static_cast<int32_t>(length), piece, piece)
          : TempRead::kNotHeld;
  if (from_temp != TempRead::kNotHeld) {
    // A piece the temporary file holds lives there only (always so before
    // the metafile), so it is checked from there.
    present = from_temp == TempRead::kRead;
  } else if (length > 0 && (m_kind == Kind::kLive || m_is_torrent_download)) {
    // Reading must not adopt the task's own bits: look at the files directly.
    Located at;
    if (locate(offset, static_cast<int32_t>(length), at) == 0) {
      auto it = m_files.find(at.key);
      present = it != m_files.end() &&
                copy_across(at.key, at.offset - it->second.offset_in_total(), buffer.data(),
                            nullptr, static_cast<int32_t>(length)) == 0;
    }
  }
  // Without a metafile there is no hash to check against.
  if (present && m_is_torrent_download)
    present = CVmPieceHashRegistry::instance().check_piece(m_hash, piece, buffer.data(),
                                                           static_cast<uint32_t>(length));
  return present;
}

// Tests only the pieces that are set, clears those that fail and returns their number. An index
// past the task's count fails without a read: with a count of 5 and pieces 1 and 9 set, a good
// piece 1 gives an answer of 1 with 9 cleared.
uint32_t CVmFileQueue::check_pieces(CVpBitField& pieces) {
  std::vector<char> buffer(kPieceSize);
  uint32_t failed = 0;
  const uint32_t count = std::min(pieces.bit_total(), get_task_piece_count());
  for (uint32_t p = 0; p < pieces.bit_total(); ++p) {
    if (!pieces.test(p)) continue;
    const bool good = p < count && piece_is_good(p, buffer);
    if (!good) {
      pieces.UnSet(p);
      ++failed;
    }
    if (p < count) set_piece(p, good, false);
  }
  return failed;
}

// Makes one number from the size and modification time of each existing file. Paths are not mixed
// in, so giving a finished file its final name does not change the stamp and the checks survive
// it. 0 stands for no files at all.
uint64_t CVmFileQueue::files_stamp() const {
  uint64_t stamp = 0;
  auto mix = [&stamp](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      stamp ^= (v >> (i * 8)) & 0xFF;
      stamp *= 1099511628211ull;  // FNV-1a
    }
  };
  bool any = false;
  auto add = [&](uint64_t key, const std::wstring& path) {
    struct stat st {};
    if (::stat(wstring_to_string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    any = true;
    mix(key);
    mix(static_cast<uint64_t>(st.st_size));
    mix(static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
        static_cast<uint64_t>(st.st_mtim.tv_nsec));
  };
  stamp = 14695981039346656037ull;
  for (const auto& [key, file] : m_files) {
    add(key, file.working_path(m_dir));
    // While the suffix is set, the data may also lie under the final name.
    if (file.suffix() == kWorkSuffix) add(key, file.final_path(m_dir));
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // This key keeps the temporary file apart from the numbered data files.
    if (m_temp) add(0xFFFFFFFFull, m_temp->working_path(m_dir));
  }
  return any ? stamp : 0;
}

// Finds out whether the task's folder takes data by writing one piece to a probe file. Answers 0,
// kDiskFull or kTaskErrorCreate, and removes the probe whether or not the write worked.
int32_t CVmFileQueue::probe_write() {
  if (is_directory_path(m_dir) != 0 && make_directory_tree(m_dir) != 0) return kTaskErrorCreate;
  const std::wstring path = m_dir + L".vm_space_probe";
  int fd = -1;
  int error = 0;
  if (open_file_handle(path, fd, error) != 0) return error == ENOSPC ? kDiskFull : kTaskErrorCreate;
  // Real bytes are written because an empty file can often still be made on a full disk.
  std::vector<char> zeros(kPieceSize, 0);
  const int32_t rc = write_at(fd, zeros.data(), 0, static_cast<uint32_t>(zeros.size()), error);
  close_file_handle(fd);
  delete_file_path(path);
  return rc == 0 ? 0 : (error == kDiskFull ? kDiskFull : kTaskErrorCreate);
}

// Empties the temporary file after the metafile has arrived: each piece in the head bitfield is
// read, hashed and then either moved into the data files or dropped and asked for again. The
// metafile must be loaded, since the hashes and the target files come from it.
void CVmFileQueue::verify_temporary_pieces() {
  const CVpBitField head = head_bitfield_copy(m_hash);
  if (head.set_count() == 0 && !has_temporary_file()) return;
  std::vector<char> buffer(kPieceSize);
  for (uint32_t p = 0; p < head.bit_total(); ++p) {
    if (!head.test(p)) continue;
    const int64_t length = get_piece_length(p);
    // An unreadable piece keeps its head bit, so a later pass tries it again.
    if (length <= 0 || read(buffer.data(), uint64_t{p} << kPieceShift, static_cast<int32_t>(length)) != 0)
      continue;
    if (!CVmPieceHashRegistry::instance().check_piece(m_hash, p, buffer.data(),
                                                      static_cast<uint32_t>(length))) {
      set_piece(p, false, false);
      notify_piece_stored(m_hash, p, kPieceRefetch, kDataVod);
      task_mark_head_piece(m_hash, p, false);
    } else if (!has_temporary_file()) {
      set_piece(p, true, false);
      task_mark_head_piece(m_hash, p, false);
    } else {
      // Move the verified piece from the temporary file into the data files
      // before the temporary file goes.
      if (write_range(buffer.data(), uint64_t{p} << kPieceShift, static_cast<int32_t>(length),
                      OnFailure::kBackup) == 0)
        task_mark_head_piece(m_hash, p, false);
    }
  }
  // head is the copy taken at entry, so the temporary file is not dropped by the pass that moves
  // its last piece but by a later one that finds the bitfield empty.
  if (head.set_count() == 0 && has_temporary_file()) drop_temporary_file();
}

// Writes one backup file per piece. buffer must begin at the start of piece first, as it is cut
// every 262,144 bytes. The last argument marks data stored without a metafile with 1, which makes
// restore_backup_file hash it before use.
int32_t CVmFileQueue::backup(const char* buffer, uint32_t file_key, int32_t length, uint32_t first,
                             uint32_t last) {
  if (buffer == nullptr || length < 1) return -1;
  // Makes the next restore_backups look in the folder again.
  m_no_backups = false;
  int64_t remaining = length;
  const char* at = buffer;
  for (uint32_t p = first; p <= last && remaining > 0; ++p) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, kPieceSize));
    dump20("Backup data|infohash_id:%1%|piece idx:%2%|len:%3%|", m_hash.to_hex(), p, n);
    // A backup that cannot be written answers -1: its piece must not be
    // counted as stored when neither the data file nor a backup holds it.
    if (write_backup_piece(m_dir, at, m_hash, static_cast<int32_t>(file_key),
                           static_cast<int32_t>(p), n, 0, n, m_is_torrent_download ? 0 : 1) != 0)
      return -1;
    at += n;
    remaining -= n;
  }
  return 0;
}

// Answers 0 when at least one backup was put back. One that fails does not stop the others.
int32_t CVmFileQueue::restore_backups() {
  if (m_kind == Kind::kVod) verify_temporary_pieces();
  // Remembers that the last listing was empty, so the folder is not scanned after each write of a
  // task without backups.
  if (m_no_backups) return -1;
  const std::vector<std::wstring> names = list_backups();
  m_no_backups = names.empty();
  if (names.empty()) return -1;
  bool any = false;
  for (const auto& name : names)
    if (restore_backup_file(name) == 0) any = true;
  return any ? 0 : -1;
}

// An unreadable backup and a failed write-back answer -1, so that the
// cache's pass stops restoring the task: answered 0, they counted as
// restored and the same backup was read and failed again on every pass,
// for good.
int32_t CVmFileQueue::restore_backup_file(const std::wstring& name) {
  // The name carries all that is needed: file, piece, length and whether a hash check is due. One
  // that does not parse is left alone.
  BackupName b;
  if (parse_backup_file_name(name, m_hash.to_hex_wide(), b) != 0) return -1;
  dump20("restore_backup_file|infohash_id:%1%|file_idx:%2%|piece_idx:%3%|len:%4%|", m_hash.to_hex(),
         b.file_idx, b.piece_idx, b.length);
  std::vector<char> buffer(static_cast<size_t>(b.length));
  if (read_backup_piece(m_dir, buffer.data(), m_hash, b.file_idx, b.piece_idx, b.length, 0,
                        b.length, b.check) != 0)
    return -1;
  const std::wstring path = backup_path(m_dir, m_hash, b);
  const auto piece = static_cast<uint32_t>(b.piece_idx);
  if (m_kind == Kind::kVod) {
    // This backup was made before there were hashes to compare with. If it does not match now, the
    // piece is cleared and asked for again, and the backup is deleted because it can never pass.
    if (b.check == 1 && !CVmPieceHashRegistry::instance().check_piece(
                            m_hash, piece, buffer.data(), static_cast<uint32_t>(b.length))) {
      set_piece(piece, false, false);
      notify_piece_stored(m_hash, piece, kPieceRefetch, kDataVod);
      delete_file_path(path);
      return -1;
    }
    // The backup goes only after the bytes really are in the data files.
    if (write_range(buffer.data(), uint64_t{piece} << kPieceShift, b.length, OnFailure::kFail) != 0)
      return -1;
    delete_file_path(path);
    return 0;
  }
  // Builds the packed offset that locate takes apart: piece 1 of chunk 7 becomes position 262,144
  // in the high half and 7 in the low half.
  const uint64_t packed = (uint64_t{piece} << (32 + kPieceShift)) | static_cast<uint32_t>(b.file_idx);
  return write_range(buffer.data(), packed, b.length, OnFailure::kFail) == 0 ? 0 : -1;
}

// ---- Queries ----

int32_t CVmFileQueue::get_sub_file_infos(std::vector<CSubFileInfo>& files) const {
  for (const auto& [key, file] : m_files)
    files.push_back({file.file_name(), file.progress(), file.length()});
  return 0;
}

// Counts whole pieces, so a missing short last piece makes the result larger than the bytes really
// left.
uint64_t CVmFileQueue::get_remaining_bytes() const {
  return uint64_t{m_piece_len} * (m_bitfield.bit_total() - m_bitfield.set_count());
}

// Both ends are inclusive, and a piece shared with a neighbour belongs to both files. With
// 262,144-byte pieces, 300,000 bytes at offset 300,000 give pieces 1 to 2. An empty file is
// treated as 1 byte long, which keeps the end from falling before the start.
int32_t CVmFileQueue::get_file_piece_range(const std::wstring& name, uint32_t& first,
                                           uint32_t& last) const {
  for (const auto& [key, file] : m_files) {
    if (file.file_name() != name) continue;
    if (m_piece_len == 0) {
      first = last = 0;
    } else {
      first = static_cast<uint32_t>(file.offset_in_total() / m_piece_len);
      last = static_cast<uint32_t>(
          (file.offset_in_total() + std::max<uint64_t>(file.length(), 1) - 1) / m_piece_len);
    }
    return 0;
  }
  return -1;
}

// head is where the file begins within its first piece, and tail is where it ends within its last.
// 300,000 bytes at offset 300,000 give 37,856 and 75,712 with 262,144-byte pieces. A tail of 0
// means that the file ends on a piece border.
int32_t CVmFileQueue::get_file_head_tail_offset(const std::wstring& name, uint32_t& head,
                                                uint32_t& tail) const {
  for (const auto& [key, file] : m_files) {
    if (file.file_name() != name) continue;
    if (m_piece_len == 0) return -1;
    head = static_cast<uint32_t>(file.offset_in_total() % m_piece_len);
    tail = static_cast<uint32_t>((file.offset_in_total() + file.length()) % m_piece_len);
    return 0;
  }
  return -1;
}

uint64_t CVmFileQueue::get_file_length(const std::wstring& name) const {
  for (const auto& [key, file] : m_files)
    if (file.file_name() == name) return file.length();
  return 0;
}

CVpBitField CVmFileQueue::get_file_bitfield(int64_t index) const {
  if (index < 0) return {};
  auto it = m_files.find(static_cast<uint32_t>(index));
  return it == m_files.end() ? CVpBitField() : it->second.bitfield();
}

CVpBitField CVmFileQueue::get_file_bitfield_at(uint64_t offset) const {
  for (const auto& [key, file] : m_files)
    if (file.is_in_range(offset)) return file.bitfield();
  return {};
}

// Judged by the name and not by the pieces: a complete file that still has its working suffix
// answers false.
bool CVmFileQueue::first_file_finished() const {
  return !m_files.empty() && m_files.begin()->second.suffix().empty();
}

// kind 1 asks for .rmvb and 2 for .mp4; any other kind answers false. Case is ignored, so
// "Film.MP4" matches 2.
bool CVmFileQueue::first_file_has_extension(int32_t kind) const {
  if (m_files.empty()) return false;
  const std::wstring& name = m_files.begin()->second.file_name();
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return std::towlower(c); });
  if (kind == 1) return ext == L".rmvb";
  if (kind == 2) return ext == L".mp4";
  return false;
}

// With no files known yet the answer is true, in line with the .mp4 name of the temporary file.
bool CVmFileQueue::first_file_is_mp4() const {
  return m_files.empty() || m_files.begin()->second.has_mp4_name();
}

// Answers the start of the first missing piece after offset. With pieces 0 and 1 stored and 2
// missing, offset 100 gives 524,288. When offset itself lies in a missing piece, that piece starts
// at or before it and the answer is 0.
uint64_t CVmFileQueue::get_next_missing_offset(uint64_t offset) const {
  const CVpBitField copy = m_bitfield;
  const uint32_t piece = static_cast<uint32_t>(offset >> kPieceShift);
  const uint64_t start = uint64_t{copy.first_unset_from(piece)} << kPieceShift;
  return start > offset ? start : 0;
}

// ---- Live chunks ----

void CVmFileQueue::add_chunks(const std::vector<ChunkInfo>& chunks, size_t from, size_t to,
                              uint64_t start, uint64_t& added) {
  // Gives the listed chunks consecutive offsets from start. Known chunks move start on too, but
  // only new ones count in added: with start 1,000, a known chunk of 100 bytes and a new one of
  // 200 get 1,000 and 1,100, and added grows by 200. A known chunk keeps its size and times.
  for (size_t i = from; i < to; ++i) {
    const ChunkInfo& c = chunks[i];
    auto it = m_files.find(c.chunk_idx);
    if (it == m_files.end()) {
      CVmFileFragment file(m_hash, 0, c.chunk_size, std::to_wstring(c.chunk_idx),
                           CVmFileFragment::Layout::kLive);
      file.m_start_utc = c.chunk_start_utc;
      file.m_duration = c.chunk_duration;
      file.m_total_offset_in_live = start;
      m_files.emplace(c.chunk_idx, std::move(file));
      dump20("chunk info|chunk_idx:%1%|chunk_size:%2%|chunk_start_utc:%3%|chunk_duration:%4%",
             c.chunk_idx, c.chunk_size, c.chunk_start_utc, c.chunk_duration);
      added += c.chunk_size;
    } else {
      it->second.m_total_offset_in_live = start;
      dump20("update chunk info|chunk_idx:%1%|chunk_size:%2%|chunk_start_utc:%3%|chunk_duration:%4%|"
             "offset_in_total:%5%|",
             c.chunk_idx, c.chunk_size, c.chunk_start_utc, c.chunk_duration, start);
    }
    start += c.chunk_size;
  }
}

// Makes room for chunks put in before first_key by moving it and all later chunks up by the added
// bytes.
void CVmFileQueue::shift_chunks_from(uint32_t first_key, uint64_t added) {
  for (auto it = m_files.lower_bound(first_key); it != m_files.end(); ++it) {
    it->second.m_total_offset_in_live += added;
    dump20("update chunk info|chunk_idx:%1%|chunk_size:%2%|chunk_start_utc:%3%|chunk_duration:%4%|"
           "offset_in_total:%5%|",
           it->first, it->second.length(), it->second.m_start_utc, it->second.m_duration,
           it->second.m_total_offset_in_live);
  }
}

// Merges a chunk list into the live file set. The list must be in ascending chunk order, since its
// first and last entries are taken as its bounds. It may lie after the stored chunks, before them,
// or among them. Film tasks answer -1.
int32_t CVmFileQueue::update_chunk_info(const std::vector<ChunkInfo>& chunks) {
  if (m_kind != Kind::kLive) return -1;
  dump20("update chunks detail info");
  if (chunks.empty()) return 0;
  uint64_t added = 0;
  const uint32_t list_first = chunks.front().chunk_idx;
  const uint32_t list_last = chunks.back().chunk_idx;
  if (m_files.empty() || list_first > m_files.rbegin()->first) {
    add_chunks(chunks, 0, chunks.size(), m_task_len, added);
  } else if (list_last < m_files.begin()->first) {
    // Taken before the insert, which changes the first key. If chunks 8 and 9 of 100 bytes each
    // arrive before a stored chunk 10, they get offsets 0 and 100 and chunk 10 moves up by 200.
    const uint32_t old_first = m_files.begin()->first;
    add_chunks(chunks, 0, chunks.size(), 0, added);
    shift_chunks_from(old_first, added);
  } else {
    uint32_t a = list_first;
    // A stored key below a exists here, so lower_bound(a) cannot be the first entry and std::prev
    // is valid. a becomes the nearest stored chunk at or below the list's start.
    if (m_files.begin()->first < a) {
      auto below = m_files.lower_bound(a);
      if (below == m_files.end() || below->first != a) a = std::prev(below)->first;
    }
    auto above = m_files.upper_bound(list_last);
    const bool b_stored = above != m_files.end();
    // 64 bits wide, so that adding 1 to the largest chunk index does not wrap to 0.
    const uint64_t b = b_stored ? above->first : uint64_t{list_last} + 1;
    if (a <= b) {
      uint64_t s = 0;
      auto at = m_files.find(a);
      if (at != m_files.end()) {
        s = at->second.m_total_offset_in_live;
        if (a != m_files.begin()->first) s += at->second.length();
      }
      add_chunks(chunks, 0, chunks.size(), s, added);
      if (b_stored) shift_chunks_from(static_cast<uint32_t>(b), added);
    }
  }
  m_task_len += added;
  return 0;
}

int32_t CVmFileQueue::get_chunk_info(ChunkInfo& out, uint32_t chunk) const {
  dump20("get chunk info|chunk_idx:%1%", chunk);
  auto it = m_files.find(chunk);
  if (it == m_files.end()) return -1;
  out.chunk_idx = chunk;
  out.chunk_size = static_cast<uint32_t>(it->second.length());
  out.chunk_start_utc = it->second.m_start_utc;
  out.chunk_duration = it->second.m_duration;
  return 0;
}

// Removes chunks that ended before utc, with their files. The walk stops at the first one that did
// not, so it relies on chunk indexes rising with time. m_task_len and the offsets of the remaining
// chunks stay as they are.
int32_t CVmFileQueue::delete_chunk_files_by_utc(uint32_t utc) {
  int32_t deleted = 0;
  for (auto it = m_files.begin(); it != m_files.end();) {
    // The last second of the chunk: start 1,000 with duration 10 ends at 1,009, so utc 1,010
    // deletes it and 1,009 keeps it. The sum is made in 64 bits to avoid wrapping.
    const int64_t end = int64_t{it->second.m_start_utc} + it->second.m_duration - 1;
    if (end >= int64_t{utc}) break;
    it->second.remove_file(m_dir);
    if (it->second.suffix().empty()) delete_file_path(it->second.final_path(m_dir));
    ++deleted;
    it = m_files.erase(it);
  }
  dump20("delete chunk files by utc|DeleteFileCount:%1%", deleted);
  return deleted;
}

} // namespace FileSystem
