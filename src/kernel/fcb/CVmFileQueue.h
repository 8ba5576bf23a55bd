#pragma once
// CVmFileQueue: the data files of one task. On-demand (kind 1) it maps the
// task's byte stream onto the metafile's files laid end to end (or, before
// the metafile is known, onto one temporary file named by the hash + ".mp4");
// live (kind 2) it keeps one file per chunk, addressed by an offset that
// packs the chunk index in its low 32 bits and the byte offset in the chunk
// in its high 32 bits. It keeps the bitfield of stored pieces, renames files
// when complete, saves failed writes as piece backup files and restores them.
//
// Threads: owned by the file pool; every call comes with the pool's mutex
// held, so the queue's own mutex guards only the temporary file. The create
// thread works on a copy of the file paths and its own descriptors: it never
// touches the fragments.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/common/VmNet.h"
#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVmFileFragment.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmStorageRecords.h"

namespace VM {
class torrent_file;
}

namespace FileSystem {

class CVmFileQueue {
public:
  enum class Kind : int32_t { kVod = 1, kLive = 2 };

  // On-demand. An empty torrent path (or a metafile refused by
  // check_torrent) keeps the queue without a metafile: the bitfield covers
  // total_len in 256 KiB pieces and data goes to the temporary file.
  CVmFileQueue(const VM::peer& hash, const std::wstring& torrent_path, VM::torrent_file* torrent,
               uint64_t total_len, const std::wstring& dir, bool copyright);
  // Live.
  CVmFileQueue(const VM::peer& hash, const std::wstring& dir, const std::wstring& name);
  // Joins the create thread, closes every file; a live queue deletes its
  // chunk files; drops the task's piece hashes.
  ~CVmFileQueue();
  CVmFileQueue(const CVmFileQueue&) = delete;
  CVmFileQueue& operator=(const CVmFileQueue&) = delete;

  // Whether storage can hold this metafile: files whose paths stay inside
  // the task folder (no empty, ".", ".." or absolute component) and, where
  // it carries piece hashes, hashes its pieces can be checked against:
  // pieces of 262,144 bytes, one hash per piece of the files. 0 or -1.
  static int32_t check_torrent(const VM::torrent_file& torrent);

  // Takes the metafile's file list (and its piece hashes); -1 when refused.
  int32_t load_torrent(const std::wstring& torrent_path, VM::torrent_file* torrent);
  int32_t set_torrent_download(bool flag, const std::wstring& torrent_path,
                               VM::torrent_file* torrent);
  int32_t set_json(const std::wstring& path);
  // Takes the bitfield (resized to the piece count) and marks the files.
  void set_bitfield(const CVpBitField& bitfield, bool no_rename);
  void set_mp4_heads(const std::vector<MP4HeadInfo>& heads) { m_mp4_heads = heads; }
  std::vector<MP4HeadInfo> get_mp4_heads() const { return m_mp4_heads; }
  // Creates the task's files, as their paths stand now, on a short-lived
  // thread (joins a previous one).
  int32_t start_create_thread();
  void join_create_thread();

  // Data at a task offset (live: packed chunk offset); 0 or -1. A failed
  // data-file write is kept in backup files and then counts as written.
  int32_t read(char* buffer, uint64_t offset, int32_t length);
  int32_t write(const char* buffer, uint64_t offset, int32_t length);
  // Bytes of a piece (live: chunk in the low 32 bits, piece in the high 32
  // bits; 0 for a piece past its chunk's end) or -2 unknown chunk, -3 past
  // the last piece, -4 no piece length, -5 piece at the end of the task.
  int64_t get_piece_length(uint64_t piece);
  int32_t query_subpieces(uint64_t offset, int32_t length, int32_t& total_out);
  // Always -1 (the player's reads go through the piece cache and read):
  // not reached.
  int32_t read_reserved() const { return -1; }
  uint64_t get_total_offset(const std::wstring&, uint64_t offset) const { return offset; }

  // Files. create_file creates the file when it is absent and leaves it
  // closed; 0 or -1 (a failure is the task's error 4). create_files does it
  // for every file on the calling thread (the pool's mutex held).
  void create_files() const;
  int32_t create_file(uint32_t index);
  int32_t open_file(uint32_t index);
  int32_t delete_file(uint32_t index);
  // Deletes the task's files and backups, then the folder when it is empty.
  void delete_all_files();
  void close_all_files();
  void finish_files();
  int32_t hide_finished_files();
  bool check_file(uint32_t index);
  bool verify_files(std::vector<CSubFileInfo>& missing, CVpBitField& bitfield,
                    const CVpBitField& need_check);
  // Reads piece p (from the temporary file when that holds it), checks it
  // when the metafile is known and records it. File thread only.
  int32_t verify_piece(uint32_t piece, bool no_rename);
  // Re-reads every piece set in `pieces` and checks it against its piece
  // hash (without a metafile: that it can be read whole); a piece that fails
  // is cleared there and in the queue, one that passes is set in the queue.
  // Answers the number of pieces that failed.
  uint32_t check_pieces(CVpBitField& pieces);
  // Checks piece p against its piece hash unless it passed already since the
  // data files last changed other than by this queue's own writes, and
  // records the result (set_piece). 1 passed, 0 failed.
  int32_t check_piece(uint32_t piece);
  // A player's read: read(), then every piece of the range not yet checked
  // (see check_piece) is checked. -2 when one fails (its index in `failed`;
  // it is cleared here, the caller tells the task), else read()'s answer.
  // Without a metafile there is no hash: plain read().
  int32_t read_checked(char* buffer, uint64_t offset, int32_t length, uint32_t& failed);
  // A whole on-demand piece read for peers into `buffer` (`length` bytes)
  // and checked against its piece hash at every load. 0 good, -1 not read
  // (or no hash registered for the piece: nothing to check it against),
  // -2 failed its check (recorded as unchecked; the caller drops it).
  int32_t read_piece_for_peer(uint32_t piece, char* buffer, int32_t length);
  // A stepped check of the stored pieces (VmStoredPieceCheck) is under way:
  // every piece counts as unchecked again, and data_stamp() answers 0 until
  // end_piece_check(), so a fingerprint recorded meanwhile never matches
  // and a check cut short by a kill runs again at the next load.
  void begin_piece_check();
  void end_piece_check() { m_piece_check_running = false; }
  // A fingerprint of the data files as they stand: each file's size and
  // modification time (the temporary file's too). 0 when no file exists,
  // and while a stepped check runs.
  uint64_t data_stamp() const { return m_piece_check_running ? 0 : files_stamp(); }
  // Whether a piece-sized write in the task's folder goes through now (the
  // probe file is removed again); 0, or write_at's error value.
  int32_t probe_write();
  void verify_temporary_pieces();
  int32_t backup(const char* buffer, uint32_t file_key, int32_t length, uint32_t first,
                 uint32_t last);
  // Writes the task's backups back into its files; 0 when one was restored.
  int32_t restore_backups();
  void set_piece(uint32_t piece, bool present, bool no_rename);

  // Queries.
  int32_t get_sub_file_infos(std::vector<CSubFileInfo>& files) const;
  uint64_t get_remaining_bytes() const;
  int32_t get_file_piece_range(const std::wstring& name, uint32_t& first, uint32_t& last) const;
  int32_t get_file_head_tail_offset(const std::wstring& name, uint32_t& head,
                                    uint32_t& tail) const;
  uint64_t get_file_length(const std::wstring& name) const;
  CVpBitField get_file_bitfield(int64_t index) const;
  CVpBitField get_file_bitfield_at(uint64_t offset) const;
  bool first_file_finished() const;
  bool first_file_has_extension(int32_t kind) const;
  bool first_file_is_mp4() const;
  bool has_file(uint32_t key) const { return m_files.count(key) != 0; }
  uint64_t get_next_missing_offset(uint64_t offset) const;

  // Live chunks.
  int32_t update_chunk_info(const std::vector<ChunkInfo>& chunks);
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) const;
  int32_t delete_chunk_files_by_utc(uint32_t utc);

  Kind kind() const { return m_kind; }
  const std::wstring& get_directory() const { return m_dir; }
  const std::wstring& get_task_name() const { return m_task_name; }
  uint32_t get_task_piece_len() const { return m_piece_len; }
  uint64_t get_task_len() const { return m_task_len; }
  uint32_t get_task_piece_count() const { return m_bitfield.bit_total(); }
  const CVpBitField& get_bitfield() const { return m_bitfield; }
  const std::wstring& get_task_torrent() const { return m_torrent_path; }
  const std::wstring& get_json() const { return m_json_path; }
  bool get_is_torrent_download() const { return m_is_torrent_download; }
  bool has_temporary_file() const;
  // Whether a file of the metafile already held data when the metafile was
  // taken (a download made before, whose control file was lost).
  bool found_stored_data() const { return m_found_stored_data; }
  const std::map<uint32_t, CVmFileFragment>& files() const { return m_files; }

private:
  enum class OnFailure { kBackup, kFail };
  // Whether the temporary file answered a read: it holds the range only when
  // the task's head bitfield has every piece of first..last and the file
  // exists.
  enum class TempRead { kRead, kFailed, kNotHeld };
  struct Located {
    uint32_t key = 0;
    uint64_t offset = 0;  // task offset (on-demand) or offset in the chunk (live)
    uint32_t first = 0;
    uint32_t last = 0;
  };
  int32_t locate(uint64_t offset, int32_t length, Located& out) const;
  // Reads piece p from where it lives and checks it; true when it passed.
  bool piece_is_good(uint32_t piece, std::vector<char>& buffer);
  TempRead read_temporary(char* buffer, uint64_t offset, int32_t length, uint32_t first,
                          uint32_t last);
  int32_t write_range(const char* buffer, uint64_t offset, int32_t length, OnFailure on_failure,
                      bool* reached_files = nullptr);
  uint64_t files_stamp() const;
  // Forgets every check when the data files changed since the checks were
  // made (by anyone but this queue's writes).
  void drop_checks_if_files_changed();
  void drop_checks_if_changed(uint64_t stamp);
  bool is_checked(uint32_t piece) const { return m_checked.test(piece); }
  void mark_checked(uint32_t piece, bool passed);
  int32_t copy_across(uint32_t key, uint64_t position, char* read_into, const char* write_from,
                      int32_t length);
  // Opens the file when it is closed. An open file that is no longer in its
  // folder (the save folder or the file deleted, the file replaced) is let
  // go first (lose_file), so that nothing more goes where no one can read.
  int32_t ensure_open(CVmFileFragment& file);
  // The file is gone with what it held: its handle is closed, its pieces
  // are cleared and the task told (they are fetched again), and the task
  // hears error 4 (kTaskErrorCreate) so that it stops until writes go
  // through again.
  void lose_file(CVmFileFragment& file);
  // Every file's path as it stands now.
  std::vector<std::wstring> working_paths() const;
  // The create thread's body, and its creation of one path.
  void create_files(const std::vector<std::wstring>& paths) const;
  int32_t create_path(const std::wstring& path) const;
  void rename_if_finished(CVmFileFragment& file, bool no_rename);
  int32_t restore_backup_file(const std::wstring& name);
  std::vector<std::wstring> list_backups() const;
  void add_chunks(const std::vector<ChunkInfo>& chunks, size_t from, size_t to, uint64_t start,
                  uint64_t& added);
  void shift_chunks_from(uint32_t first_key, uint64_t added);
  void drop_temporary_file();

  const VM::peer m_hash;
  const Kind m_kind;
  const std::wstring m_dir;
  std::map<uint32_t, CVmFileFragment> m_files;
  std::vector<MP4HeadInfo> m_mp4_heads;
  std::wstring m_task_name;
  // Guards the temporary file.
  mutable std::recursive_mutex m_mutex;
  std::unique_ptr<CVmFileFragment> m_temp;  // guarded by m_mutex
  uint32_t m_piece_len = static_cast<uint32_t>(kPieceSize);
  uint64_t m_task_len = 0;
  CVpBitField m_bitfield;
  std::wstring m_torrent_path;
  std::wstring m_json_path;
  bool m_copyright = false;
  bool m_is_torrent_download = true;
  // Pieces whose bytes in the data files passed their hash check (read back,
  // or written after the piece cache checked them) while the files had the
  // fingerprint m_checked_stamp.
  CVpBitField m_checked;
  uint64_t m_checked_stamp = 0;
  bool m_piece_check_running = false;
  bool m_found_stored_data = false;
  // No backup file of this task was found by the last look and none was
  // written since: every write's restore skips the look at the folder.
  // Backups are written only by backup(); at the making of the queue those
  // of an earlier run may be there.
  bool m_no_backups = false;
  std::thread m_create_thread;
};

} // namespace FileSystem
