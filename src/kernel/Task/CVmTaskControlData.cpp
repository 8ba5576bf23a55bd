#include "kernel/Task/CVmTaskControlData.h"

#include <map>
#include <sstream>

#include "kernel/Task/VmTaskJson.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmUtf.h"

namespace {
constexpr const char* kMagic = "vmtask-control 1";
constexpr uint32_t kMaxPieces = 1u << 24; // 4 TiB of 256 KiB pieces
} // namespace

std::unique_ptr<CVmTaskControlData> CVmTaskControlData::create(Store store, const std::wstring& control_path,
                                                                const std::wstring& task_url,
                                                                const std::wstring& save_dir) {
  std::unique_ptr<CVmTaskControlData> data(new CVmTaskControlData());
  data->m_store = store;
  data->m_path = control_path;
  data->m_url = task_url;
  data->m_save_dir = save_dir;
  if (store == Store::kFile && data->save_all() != 0)
    return nullptr;
  return data;
}

std::unique_ptr<CVmTaskControlData> CVmTaskControlData::open(const std::wstring& control_path) {
  std::string text = task_read_text_file(control_path);
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic)
    return nullptr;
  std::map<std::string, std::string> values;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos)
      values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  if (!values.count("state") || !values.count("url"))
    return nullptr;
  std::unique_ptr<CVmTaskControlData> data(new CVmTaskControlData());
  data->m_store = Store::kFile;
  data->m_path = control_path;
  data->m_url = string_to_wstring(values["url"]);
  data->m_save_dir = string_to_wstring(values["save"]);
  data->m_state = static_cast<int32_t>(std::strtol(values["state"].c_str(), nullptr, 10));
  if (data->m_state < 1281 || data->m_state > 1285)
    data->m_state = 1285;
  data->m_privilege = static_cast<int32_t>(std::strtol(values["privilege"].c_str(), nullptr, 10));
  data->m_play_file = static_cast<uint16_t>(std::strtoul(values["play_file"].c_str(), nullptr, 10));
  data->m_play_offset = static_cast<uint32_t>(std::strtoul(values["play_offset"].c_str(), nullptr, 10));
  data->m_loaded_bits_hex = values["bits"];
  data->m_loaded_head_hex = values["head"];
  return data;
}

void CVmTaskControlData::init(uint32_t piece_count) {
  std::lock_guard lock(m_mutex);
  if (piece_count > kMaxPieces)
    piece_count = kMaxPieces;
  m_bits.init(piece_count, false);
  m_head.init(piece_count, false);
  if (!m_loaded_bits_hex.empty())
    m_bits.load_hex(m_loaded_bits_hex);
  if (!m_loaded_head_hex.empty())
    m_head.load_hex(m_loaded_head_hex);
  m_loaded_bits_hex.clear();
  m_loaded_head_hex.clear();
}

std::string CVmTaskControlData::serialise_locked() const {
  std::ostringstream out;
  out << kMagic << "\n"
      << "state=" << m_state << "\n"
      << "privilege=" << m_privilege << "\n"
      << "url=" << wstring_to_string(m_url) << "\n"
      << "save=" << wstring_to_string(m_save_dir) << "\n"
      << "play_file=" << m_play_file << "\n"
      << "play_offset=" << m_play_offset << "\n"
      << "bits=" << (m_bits.bit_total() ? m_bits.to_hex() : m_loaded_bits_hex) << "\n"
      << "head=" << (m_head.bit_total() ? m_head.to_hex() : m_loaded_head_hex) << "\n";
  return out.str();
}

int32_t CVmTaskControlData::save_locked() {
  m_dirty = false;
  if (m_store != Store::kFile)
    return 0;
  return task_write_text_file(m_path, serialise_locked());
}

int32_t CVmTaskControlData::save_all() {
  std::lock_guard lock(m_mutex);
  return save_locked();
}

void CVmTaskControlData::flush() {
  std::lock_guard lock(m_mutex);
  if (m_dirty)
    save_locked();
}

int32_t CVmTaskControlData::remove() {
  std::lock_guard lock(m_mutex);
  if (m_store != Store::kFile)
    return 0;
  m_store = Store::kMemory; // nothing is written again
  return file_remove(m_path);
}

int32_t CVmTaskControlData::make_persistent() {
  std::lock_guard lock(m_mutex);
  if (m_store == Store::kFile)
    return 0;
  m_store = Store::kFile;
  if (save_locked() != 0) {
    m_store = Store::kMemory;
    return -1;
  }
  return 0;
}

std::wstring CVmTaskControlData::path() const { std::lock_guard lock(m_mutex); return m_path; }
std::wstring CVmTaskControlData::save_dir() const { std::lock_guard lock(m_mutex); return m_save_dir; }
void CVmTaskControlData::set_save_dir(const std::wstring& dir) {
  std::lock_guard lock(m_mutex);
  m_save_dir = dir;
  save_locked();
}
std::wstring CVmTaskControlData::task_url() const { std::lock_guard lock(m_mutex); return m_url; }
int32_t CVmTaskControlData::get_state() const { std::lock_guard lock(m_mutex); return m_state; }
void CVmTaskControlData::set_state(int32_t state) {
  std::lock_guard lock(m_mutex);
  m_state = state;
  save_locked();
}
int32_t CVmTaskControlData::get_privilege() const { std::lock_guard lock(m_mutex); return m_privilege; }
void CVmTaskControlData::set_privilege(int32_t privilege) {
  std::lock_guard lock(m_mutex);
  m_privilege = privilege;
  save_locked();
}
void CVmTaskControlData::set_play_pos(uint16_t file_index, uint32_t offset) {
  std::lock_guard lock(m_mutex);
  m_play_file = file_index;
  m_play_offset = offset;
  save_locked();
}
void CVmTaskControlData::get_play_pos(uint16_t& file_index, uint32_t& offset) const {
  std::lock_guard lock(m_mutex);
  file_index = m_play_file;
  offset = m_play_offset;
}

CVpBitField CVmTaskControlData::bitfield() const { std::lock_guard lock(m_mutex); return m_bits; }
void CVmTaskControlData::set_bitfield(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  m_bits = bits;
  m_dirty = true;
}
void CVmTaskControlData::set_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  m_bits.Set(piece);
  m_dirty = true;
}
void CVmTaskControlData::clear_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  m_bits.UnSet(piece);
  m_head.UnSet(piece);
  m_dirty = true;
}
bool CVmTaskControlData::has_piece(uint32_t piece) const { std::lock_guard lock(m_mutex); return m_bits.test(piece); }
uint32_t CVmTaskControlData::count_range(uint32_t a, uint32_t b) const {
  std::lock_guard lock(m_mutex);
  return m_bits.count_range(a, b);
}
uint32_t CVmTaskControlData::set_count() const { std::lock_guard lock(m_mutex); return m_bits.set_count(); }
uint32_t CVmTaskControlData::bit_total() const { std::lock_guard lock(m_mutex); return m_bits.bit_total(); }
void CVmTaskControlData::set_head_bitfield(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  m_head = bits;
  m_dirty = true;
}
int32_t CVmTaskControlData::mark_head_piece(uint32_t piece, bool set) {
  std::lock_guard lock(m_mutex);
  if (piece >= m_head.bit_total())
    return -1;
  set ? m_head.Set(piece) : m_head.UnSet(piece);
  m_dirty = true;
  return 0;
}
