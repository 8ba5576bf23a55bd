#include "kernel/fcb/CVpPersist.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "kernel/common/VmFile.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

using FileSystem::close_file_handle;
using FileSystem::delete_file_path;
using FileSystem::kDiskFull;
using FileSystem::kTaskErrorDiskFull;
using FileSystem::kTaskErrorCreate;
using FileSystem::open_file_handle;
using FileSystem::write_at;

constexpr int kDumpTasks = 8;

void dump8(const char* text) {
  if (dump_enabled(kDumpTasks)) dump_write(kDumpTasks, text);
}

uint32_t be16(const std::string& s, size_t at) {
  return (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
}
uint32_t be32(const std::string& s, size_t at) {
  return (be16(s, at) << 16) | be16(s, at + 2);
}
uint64_t be64(const std::string& s, size_t at) {
  return (uint64_t{be32(s, at)} << 32) | be32(s, at + 4);
}
void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v >> 32));
  put32(s, static_cast<uint32_t>(v));
}

bool is_fixed16(uint8_t t) { return (t >= 17 && t <= 20) || t == 23 || t == 27; }
bool is_fixed32(uint8_t t) { return t == 21 || t == 22 || t == 28; }
bool is_variable(uint8_t t) { return (t >= 24 && t <= 26) || t == 29 || t == 31; }
// Record 22's value: a checksum of the stored-piece record's text, in 31
// bits (the record loads as a signed value) and never 0 (0 is "none").
uint32_t bits_checksum(const std::string& text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  h = (h ^ (h >> 31)) & 0x7FFFFFFFu;
  return h == 0 ? 1 : h;
}

void load_hex_into(CVpBitField& field, const std::string& hex) {
  if (field.bit_total() == 0) field.init(static_cast<uint32_t>(hex.size() / 2 * 8));
  field.load_hex(hex);
}

} // namespace

int32_t CVpPersist::build_index(const std::string& file,
                                std::vector<std::pair<uint8_t, std::string>>& out) {
  out.clear();
  if (file.size() < kHeadLen || be16(file, 5) + kHeadLen != file.size()) return -1;
  size_t at = kHeadLen;
  std::vector<bool> seen(256, false);
  while (at < file.size()) {
    if (file.size() - at < 3) return -1;
    const uint32_t length = be16(file, at);
    const auto type = static_cast<uint8_t>(file[at + 2]);
    const size_t remaining = file.size() - at - 3;
    if (is_fixed16(type) && length != 2) return -1;
    if (is_fixed32(type) && length != 4) return -1;
    // Empty values are valid for texts and byte lists: the writer makes them.
    if (length == 0 && !is_variable(type)) return -1;
    if (length > remaining) return -1;
    size_t size = length + 3;
    if (type == PIST_FOLDER) {
      if (length > kMaxFolderText || file.size() - at < kFolderSlot) return -1;
      size = kFolderSlot;
    }
    if (!seen[type]) {
      seen[type] = true;
      out.emplace_back(type, file.substr(at + 3, length));
    }
    at += size;
  }
  return 0;
}

CVpPersist::CVpPersist(const std::wstring& task_url, const std::wstring& path,
                       const std::wstring& folder, int32_t state)
    : m_state(state), m_folder(folder), m_url(task_url), m_path(path) {
  if (wstring_to_string(folder).size() > kMaxFolderText) m_folder.clear();
  if (!task_url.empty()) m_order.push_back(PIST_URL);
  for (uint8_t t : {PIST_FOLDER, PIST_STATE, PIST_PRIVILEGE, PIST_PLAY_FILE, PIST_PLAY_OFFSET,
                    PIST_VERSION})
    m_order.push_back(t);
  if (save() != 0) {
    dump8("dat hPersist NULL|");
    throw exp_baddatfile("control file cannot be written");
  }
}

CVpPersist::CVpPersist(const std::wstring& path) : m_path(path) {
  VM::UniqueFile file = fopen_wide(path, "rb");
  if (!file) {
    dump8("dat hPersist2 NULL|");
    throw exp_baddatfile("control file cannot be opened");
  }
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  if (is_regular_file(path) != 0 || bytes.empty()) {
    dump8("dat build_map fail|");
    throw exp_baddatfile("control file empty or unreadable");
  }
  if (build_index(bytes, m_loaded) != 0) throw exp_baddatfile("control file malformed");
  for (const auto& [type, value] : m_loaded) m_order.push_back(type);
}

void CVpPersist::init(uint32_t piece_count) {
  m_bitfield.init(piece_count);
  m_head_bitfield.init(piece_count);
}

int32_t CVpPersist::load_all() {
  for (const auto& [type, value] : m_loaded) read_record(type, value);
  m_loaded.clear();
  bool has_version = false;
  for (uint8_t t : m_order) has_version = has_version || t == PIST_VERSION;
  if (!has_version) {
    m_version = 1;
    m_order.push_back(PIST_VERSION);
  }
  m_stamp_loaded = m_pair_b != 0 && static_cast<uint32_t>(m_pair_b) == bits_checksum(m_bitfield.to_hex());
  save();
  return 0;
}

void CVpPersist::set_data_stamp(uint64_t stamp) {
  m_pair_a = static_cast<int32_t>(fold_stamp(stamp));
  m_stamp_loaded = true;  // taken by this process: the record it goes with is current
  for (uint8_t type : {PIST_PAIR_A, PIST_PAIR_B})
    if (std::find(m_order.begin(), m_order.end(), type) == m_order.end()) m_order.push_back(type);
}

bool CVpPersist::get_data_stamp(uint32_t& stamp) const {
  stamp = static_cast<uint32_t>(m_pair_a);
  return m_stamp_loaded;
}

void CVpPersist::read_record(uint8_t type, const std::string& v) {
  switch (type) {
    case PIST_CONST: break;
    case PIST_STATE: {
      const auto s = static_cast<int32_t>(be16(v, 0));
      m_state = s >= 1281 && s <= 1285 ? s : 1285;
      break;
    }
    case PIST_PRIVILEGE: {
      const auto p = static_cast<int16_t>(be16(v, 0));
      if (p < 0) throw exp_baddatfile("bad privilege record");
      m_privilege = p;
      break;
    }
    case PIST_SETTING: {
      const auto s = static_cast<int32_t>(be16(v, 0));
      m_setting = s <= 2 ? s : 0;
      break;
    }
    case PIST_PAIR_A: m_pair_a = std::max(static_cast<int32_t>(be32(v, 0)), 0); break;
    case PIST_PAIR_B: m_pair_b = std::max(static_cast<int32_t>(be32(v, 0)), 0); break;
    case PIST_VERSION: {
      const auto s = static_cast<int32_t>(be16(v, 0));
      if (s != 1 && s != 2) throw exp_baddatfile("bad version record");
      m_version = s;
      break;
    }
    case PIST_URL: m_url = string_to_wstring(v); break;
    case PIST_BITFIELD: load_hex_into(m_bitfield, v); break;
    case PIST_FOLDER: m_folder = string_to_wstring(v); break;
    case PIST_PLAY_FILE: m_play_file = std::max<int32_t>(static_cast<int16_t>(be16(v, 0)), 0); break;
    case PIST_PLAY_OFFSET: m_play_offset = std::max(static_cast<int32_t>(be32(v, 0)), 0); break;
    case PIST_MP4_HEADS:
      if (v.size() % 16 != 0) break;
      m_heads.clear();
      for (size_t at = 0; at < v.size(); at += 16) {
        m_heads.push_back({be32(v, at), be32(v, at + 4), be64(v, at + 8)});
        if (log_enabled(373))
          log_write(373, VM::format("%1%|%2%|%3%|%4%", m_heads.size(), m_heads.back().compressed_length,
                                    m_heads.back().length, m_heads.back().offset));
      }
      break;
    case PIST_HEAD_BITFIELD: load_hex_into(m_head_bitfield, v); break;
    default: break;  // unknown types are carried without a value
  }
}

std::string CVpPersist::encode(uint8_t type) const {
  std::string value;
  switch (type) {
    case PIST_CONST: put16(value, 1); break;
    case PIST_STATE: put16(value, static_cast<uint32_t>(m_state)); break;
    case PIST_PRIVILEGE: put16(value, static_cast<uint32_t>(m_privilege)); break;
    case PIST_SETTING: put16(value, static_cast<uint32_t>(m_setting)); break;
    case PIST_PAIR_A: put32(value, static_cast<uint32_t>(m_pair_a)); break;
    case PIST_PAIR_B:
      // An untrusted record keeps its old checksum: saving must not make a
      // changed piece record look current before its pieces were checked.
      put32(value, m_stamp_loaded ? bits_checksum(m_bitfield.to_hex()) : static_cast<uint32_t>(m_pair_b));
      break;
    case PIST_VERSION: put16(value, static_cast<uint32_t>(m_version)); break;
    case PIST_URL: value = wstring_to_string(m_url); break;
    case PIST_BITFIELD: value = m_bitfield.to_hex(); break;
    case PIST_FOLDER: value = wstring_to_string(m_folder); break;
    case PIST_PLAY_FILE: put16(value, static_cast<uint32_t>(m_play_file)); break;
    case PIST_PLAY_OFFSET: put32(value, static_cast<uint32_t>(m_play_offset)); break;
    case PIST_MP4_HEADS:
      for (const auto& h : m_heads) {
        put32(value, h.compressed_length);
        put32(value, h.length);
        put64(value, h.offset);
      }
      break;
    case PIST_HEAD_BITFIELD: value = m_head_bitfield.to_hex(); break;
    default: return {};  // types without a value are not written back
  }
  std::string record;
  put16(record, static_cast<uint32_t>(value.size()));
  record.push_back(static_cast<char>(type));
  record += value;
  if (type == PIST_FOLDER) record.resize(kFolderSlot, '\0');
  return record;
}

namespace {

// True when the file system holding `fd` has the blocks and the file entry a
// new file of `size` bytes takes (or cannot tell).
bool room_for_copy(int fd, size_t size) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;
  const uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (block == 0) return true;
  const bool root = ::geteuid() == 0; // may take the blocks kept for root
  const uint64_t blocks = root ? fs.f_bfree : fs.f_bavail;
  const uint64_t entries = root ? fs.f_ffree : fs.f_favail;
  if (blocks < (size + block - 1) / block) return false;
  return fs.f_files == 0 || entries > 0; // 0 files: entries are not counted
}

} // namespace

// A save whose bytes differ from the file on disk only within one page is
// written over the old bytes in one positioned write. The system copies a
// write that stays inside one page of its cache in a single step, before it
// looks for a kill again, so a killed process leaves the old bytes or the
// new ones, never a mix: as safe as the temporary file and its rename, and
// one small write instead of a new file, a rename and the old file's blocks
// written back and freed for every finished piece. The bytes are compared
// with what the file holds now, not with what this store wrote last, so a
// file changed or replaced behind the store's back is still made whole.
// Anything else (no file, another size, changes across a page boundary, no
// room for a new copy, a failed read or write) goes the whole way.
bool CVpPersist::save_in_place(const std::string& file) {
  static const size_t s_page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t{4096};
  }();
  FileSystem::IVmFileIo& io = FileSystem::file_io();
  const int fd = io.open(wstring_to_string(m_path), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // A write over allocated bytes succeeds on a full disk, where the whole
  // file's new copy fails: a folder without room for that copy goes the
  // whole way, so that a full control folder still stops the task and says
  // so at the save that met it, as before.
  if (!room_for_copy(fd, file.size())) {
    io.close(fd);
    return false;
  }
  // One byte more than the new image: a longer file reads longer.
  std::string on_disk(file.size() + 1, '\0');
  const ssize_t got = io.pread(fd, on_disk.data(), on_disk.size(), 0);
  bool done = false;
  if (got == static_cast<ssize_t>(file.size())) {
    size_t first = 0;
    while (first < file.size() && file[first] == on_disk[first])
      ++first;
    if (first == file.size()) {
      done = true; // the file already holds these bytes
    } else {
      size_t last = file.size() - 1;
      while (file[last] == on_disk[last])
        --last;
      const size_t length = last - first + 1;
      if (first / s_page == last / s_page)
        done = io.pwrite(fd, file.data() + first, length, static_cast<int64_t>(first)) ==
               static_cast<ssize_t>(length);
    }
  }
  io.close(fd);
  return done;
}

int32_t CVpPersist::save(bool whole) {
  m_save_error = 0;
  std::string body;
  for (uint8_t type : m_order) {
    const std::string record = encode(type);
    // The head and a record's length field cannot describe it: keep the old file.
    if (type != PIST_FOLDER && record.size() > 0xFFFF + 3) return -1;
    body += record;
  }
  if (body.size() > 0xFFFF) return -1;
  std::string file = {0, 0, 1, 0, 0};
  put16(file, static_cast<uint32_t>(body.size()));
  file += body;
  if (!whole && save_in_place(file)) return 0;
  // The whole file: written to a temporary file and renamed into place, so
  // that a kill leaves the old file or the new one.
  const std::wstring temp = m_path + L".tmp";
  delete_file_path(temp);
  int fd = -1;
  int error = 0;
  if (open_file_handle(temp, fd, error) != 0) {
    m_save_error = error == ENOSPC ? kTaskErrorDiskFull : kTaskErrorCreate;
    return -1;
  }
  const int32_t written = write_at(fd, file.data(), 0, static_cast<uint32_t>(file.size()), error);
  close_file_handle(fd);
  if (written != 0) {
    m_save_error = error == kDiskFull ? kTaskErrorDiskFull : kTaskErrorCreate;
    delete_file_path(temp);
    return -1;
  }
  if (file_rename(temp, m_path) != 0) {
    m_save_error = kTaskErrorCreate;
    return -1;
  }
  return 0;
}

int32_t CVpPersist::write_record(uint8_t type) {
  if (type == 30 || type > PIST_HEAD_BITFIELD || type < PIST_CONST) return 0;
  if (std::find(m_order.begin(), m_order.end(), type) == m_order.end()) m_order.push_back(type);
  save();
  return 0;
}

// Always the whole file: the storage retry saves all to learn whether the
// control folder takes writes again, which a write over allocated bytes
// (or none, for a file that already holds them) would not tell.
int32_t CVpPersist::save_all() { return save(true); }

int32_t CVpPersist::remove(const std::wstring& path) { return file_remove(path); }

int32_t CVpPersist::move_to(const std::wstring& path) {
  if (path == m_path) return 0;
  if (file_rename(m_path, path) != 0) return -1;
  m_path = path;
  return 0;
}

int32_t CVpPersist::set_save_folder(const std::wstring& folder) {
  if (wstring_to_string(folder).size() > kMaxFolderText) return -1;
  m_folder = folder;
  return write_record(PIST_FOLDER);
}

void CVpPersist::set_state(int32_t state) {
  m_state = state;
  write_record(PIST_STATE);
}

void CVpPersist::set_privilege(int32_t privilege) {
  m_privilege = privilege;
  write_record(PIST_PRIVILEGE);
}

void CVpPersist::set_bitfield(const CVpBitField& bitfield) {
  m_bitfield = bitfield;
  write_record(PIST_BITFIELD);
}

void CVpPersist::set_head_bitfield(const CVpBitField& bitfield) {
  m_head_bitfield = bitfield;
  write_record(PIST_HEAD_BITFIELD);
}

void CVpPersist::mark_head_piece(uint32_t piece, bool present) {
  if (present)
    m_head_bitfield.Set(piece);
  else
    m_head_bitfield.UnSet(piece);
  write_record(PIST_HEAD_BITFIELD);
}

void CVpPersist::set_piece(uint32_t piece) {
  m_bitfield.Set(piece);
  write_record(PIST_BITFIELD);
}

void CVpPersist::unset_piece(uint32_t piece) {
  if (m_head_bitfield.test(piece)) {
    m_head_bitfield.UnSet(piece);
    if (std::find(m_order.begin(), m_order.end(), PIST_HEAD_BITFIELD) == m_order.end())
      m_order.push_back(PIST_HEAD_BITFIELD);
  }
  m_bitfield.UnSet(piece);
  write_record(PIST_BITFIELD);
}

void CVpPersist::clear_bitfield() {
  if (m_head_bitfield.set_count() != 0) {
    m_head_bitfield.clear();
    if (std::find(m_order.begin(), m_order.end(), PIST_HEAD_BITFIELD) == m_order.end())
      m_order.push_back(PIST_HEAD_BITFIELD);
  }
  m_bitfield.clear();
  write_record(PIST_BITFIELD);
}

void CVpPersist::set_record17(int32_t) { write_record(PIST_CONST); }

void CVpPersist::set_setting(int32_t value) {
  m_setting = value;
  write_record(PIST_SETTING);
}

void CVpPersist::get_pair(int32_t& a, int32_t& b) const {
  a = m_pair_a;
  b = m_pair_b;
}

void CVpPersist::set_pair(int32_t a, int32_t b) {
  m_pair_a = a;
  m_pair_b = b;
  if (std::find(m_order.begin(), m_order.end(), PIST_PAIR_A) == m_order.end())
    m_order.push_back(PIST_PAIR_A);
  write_record(PIST_PAIR_B);
}

void CVpPersist::set_version(int32_t value) {
  m_version = value;
  write_record(PIST_VERSION);
}

void CVpPersist::set_task_url(const std::wstring& url) {
  m_url = url;
  write_record(PIST_URL);
}

void CVpPersist::set_play_position(int32_t file_index, int32_t offset) {
  m_play_file = file_index;
  m_play_offset = offset;
  if (std::find(m_order.begin(), m_order.end(), PIST_PLAY_FILE) == m_order.end())
    m_order.push_back(PIST_PLAY_FILE);
  write_record(PIST_PLAY_OFFSET);
}

void CVpPersist::get_play_position(int32_t& file_index, int32_t& offset) const {
  file_index = m_play_file;
  offset = m_play_offset;
}

void CVpPersist::set_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  if (!m_heads.empty()) {
    if (m_heads.size() != 1 || heads.size() != 1) return;
  }
  m_heads = heads;
  write_record(PIST_MP4_HEADS);
}

// ---- Memory store ----

void CVpMemPersist::init(uint32_t piece_count) {
  m_bitfield.init(piece_count);
  m_head_bitfield.init(piece_count);
  m_flags |= kBitfields;
}

int32_t CVpMemPersist::set_save_folder(const std::wstring& folder) {
  if (wstring_to_string(folder).size() > CVpPersist::kMaxFolderText) return -1;
  m_folder = folder;
  m_flags |= kFolder;
  return 0;
}

void CVpMemPersist::mark_head_piece(uint32_t piece, bool present) {
  if (present)
    m_head_bitfield.Set(piece);
  else
    m_head_bitfield.UnSet(piece);
}

void CVpMemPersist::set_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  m_heads = heads;
  m_flags |= kMp4Heads;
}

std::unique_ptr<CVpPersist> make_task_persist(const CVpMemPersist& memory) {
  auto store = std::make_unique<CVpPersist>(memory.get_task_url(), memory.control_path(),
                                            memory.get_save_folder(), memory.get_state());
  const uint32_t flags = memory.set_flags();
  if (flags & CVpMemPersist::kBitfields) {
    store->set_bitfield(memory.get_bitfield());
    store->set_head_bitfield(memory.get_head_bitfield());
  }
  if (flags & CVpMemPersist::kPrivilege) store->set_privilege(memory.get_privilege());
  if (flags & CVpMemPersist::kPair) {
    int32_t a = 0, b = 0;
    memory.get_pair(a, b);
    store->set_pair(a, b);
  }
  if (flags & CVpMemPersist::kVersion) store->set_version(memory.get_version());
  if (flags & CVpMemPersist::kPlayPosition) {
    int32_t f = 0, o = 0;
    memory.get_play_position(f, o);
    store->set_play_position(f, o);
  }
  if (flags & CVpMemPersist::kMp4Heads) store->set_mp4_heads(memory.get_mp4_heads());
  return store;
}
