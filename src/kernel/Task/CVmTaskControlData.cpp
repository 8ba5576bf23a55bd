/*
 * Puts one mutex in front of an IVpPersist store and forwards a task's reads and changes to it.
 * The store behind the pointer can be swapped while the object lives: make_persistent() turns a
 * memory store into a control file, while remove() and detach() go the other way through
 * to_memory_locked(). Swaps happen under the same mutex as the forwarded calls, so a call meets
 * either the old store or the new one. Getters return values; only the two address functions hand
 * out pointers into the current store.
 */
#include "kernel/Task/CVmTaskControlData.h"

#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVpPersist.h"
#include "plugin/Dump/VmDump.h"

CVmTaskControlData::CVmTaskControlData(std::unique_ptr<IVpPersist> store) : m_store(std::move(store)) {}

IVpPersist::Kind CVmTaskControlData::store_kind() const {
  std::lock_guard lock(m_mutex);
  return m_store->store_kind();
}

// The caller must hold m_mutex; std::mutex is not recursive, so it must not be locked again here.
// m_store is replaced in the last step, so an exception during the copying leaves the old store in
// use.
void CVmTaskControlData::to_memory_locked() {
  if (m_store->store_kind() == IVpPersist::Kind::kMemory)
    return;
  auto memory = std::make_unique<CVpMemPersist>(m_store->get_task_url(), m_store->control_path(),
                                                m_store->get_save_folder(), m_store->get_state());
  // Sized to the old store's piece count before the two bitfields are copied in.
  memory->init(m_store->get_bitfield().bit_total());
  memory->set_bitfield(m_store->get_bitfield());
  memory->set_head_bitfield(m_store->get_head_bitfield());
  memory->set_privilege(m_store->get_privilege());
  int32_t file = 0, offset = 0;
  m_store->get_play_position(file, offset);
  memory->set_play_position(file, offset);
  memory->set_mp4_heads(m_store->get_mp4_heads());
  // Destroys the old store, and with it the bitfields that earlier bitfield_address() and
  // head_bitfield_address() pointers refer to.
  m_store = std::move(memory);
}

int32_t CVmTaskControlData::make_persistent() {
  std::lock_guard lock(m_mutex);
  // The cast both tests the kind and gives the type that make_task_persist() is called with;
  // another kind of store yields null and the answer 1.
  auto* memory = dynamic_cast<CVpMemPersist*>(m_store.get());
  if (!memory)
    return 1;
  try {
    // m_store is assigned only after make_task_persist() has returned. If it throws, the memory
    // store is still owned here, so the handler can go on reading `memory`.
    m_store = make_task_persist(*memory);
  } catch (const exp_baddatfile&) {
    if (dump_enabled(8))
      dump_write(8, "make persistent fail|" + wstring_to_string(memory->control_path()) + "|");
    return -1;
  }
  return 0;
}

int32_t CVmTaskControlData::remove() {
  std::lock_guard lock(m_mutex);
  if (m_store->store_kind() != IVpPersist::Kind::kFile)
    return 0;
  std::wstring path = m_store->control_path();
  // The switch to memory comes before the delete, so later saves go to the memory store and cannot
  // bring the file back. A failed delete answers -1 with the values already in memory.
  to_memory_locked();
  return file_remove(path) == 0 ? 0 : -1;
}

void CVmTaskControlData::detach() {
  std::lock_guard lock(m_mutex);
  to_memory_locked();
}

int32_t CVmTaskControlData::save_all() {
  std::lock_guard lock(m_mutex);
  return m_store->save_all();
}

int32_t CVmTaskControlData::save_error() const {
  std::lock_guard lock(m_mutex);
  return m_store->last_save_error();
}

void CVmTaskControlData::set_data_stamp(uint64_t stamp) {
  std::lock_guard lock(m_mutex);
  m_store->set_data_stamp(stamp);
}

bool CVmTaskControlData::data_stamp(uint32_t& stamp) const {
  std::lock_guard lock(m_mutex);
  return m_store->get_data_stamp(stamp);
}

std::wstring CVmTaskControlData::path() const {
  std::lock_guard lock(m_mutex);
  return m_store->control_path();
}
std::wstring CVmTaskControlData::save_dir() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_save_folder();
}
int32_t CVmTaskControlData::set_save_dir(const std::wstring& dir) {
  std::lock_guard lock(m_mutex);
  return m_store->set_save_folder(dir);
}
std::wstring CVmTaskControlData::task_url() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_task_url();
}
int32_t CVmTaskControlData::get_state() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_state();
}
void CVmTaskControlData::set_state(int32_t state) {
  std::lock_guard lock(m_mutex);
  m_store->set_state(state);
}
int32_t CVmTaskControlData::get_privilege() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_privilege();
}
void CVmTaskControlData::set_privilege(int32_t privilege) {
  std::lock_guard lock(m_mutex);
  m_store->set_privilege(privilege);
}
void CVmTaskControlData::set_play_pos(uint16_t file_index, uint32_t offset) {
  std::lock_guard lock(m_mutex);
  // The store takes a signed offset, so one past 2147483647 goes in negative: 3000000000 becomes
  // -1294967296, and the cast in get_play_pos() turns that back into 3000000000.
  m_store->set_play_position(file_index, static_cast<int32_t>(offset));
}
void CVmTaskControlData::get_play_pos(uint16_t& file_index, uint32_t& offset) const {
  std::lock_guard lock(m_mutex);
  int32_t f = 0, o = 0;
  m_store->get_play_position(f, o);
  file_index = static_cast<uint16_t>(f);
  offset = static_cast<uint32_t>(o);
}
std::vector<MP4HeadInfo> CVmTaskControlData::get_mp4_heads() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_mp4_heads();
}
void CVmTaskControlData::set_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  std::lock_guard lock(m_mutex);
  m_store->set_mp4_heads(heads);
}

CVpBitField CVmTaskControlData::bitfield() const {
  std::lock_guard lock(m_mutex);
  // The return value is built before `lock` is released, so no other call can change the bits
  // halfway through.
  return m_store->get_bitfield();
}
void CVmTaskControlData::set_bitfield(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  m_store->set_bitfield(bits);
}
void CVmTaskControlData::take_bitfield_unsaved(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  m_store->take_bitfield_unsaved(bits);
}
void CVmTaskControlData::set_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  // The range test must come first, so that test() is asked only about pieces inside the bitfield.
  // With 40 pieces, 39 can be marked and 40 is ignored. A piece already marked returns before the
  // store would save again.
  if (piece >= m_store->get_bitfield().bit_total() || m_store->get_bitfield().test(piece)) return;
  m_store->set_piece(piece);
}
void CVmTaskControlData::clear_piece(uint32_t piece) {
  std::lock_guard lock(m_mutex);
  m_store->unset_piece(piece);
}
bool CVmTaskControlData::has_piece(uint32_t piece) const {
  std::lock_guard lock(m_mutex);
  return m_store->get_bitfield().test(piece);
}
uint32_t CVmTaskControlData::count_range(uint32_t a, uint32_t b) const {
  std::lock_guard lock(m_mutex);
  return m_store->get_bitfield().count_range(a, b);
}
uint32_t CVmTaskControlData::set_count() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_bitfield().set_count();
}
uint32_t CVmTaskControlData::bit_total() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_bitfield().bit_total();
}
CVpBitField* CVmTaskControlData::bitfield_address() {
  std::lock_guard lock(m_mutex);
  return const_cast<CVpBitField*>(&m_store->get_bitfield());
}

CVpBitField CVmTaskControlData::head_bitfield() const {
  std::lock_guard lock(m_mutex);
  return m_store->get_head_bitfield();
}
CVpBitField* CVmTaskControlData::head_bitfield_address() {
  std::lock_guard lock(m_mutex);
  return const_cast<CVpBitField*>(&m_store->get_head_bitfield());
}
void CVmTaskControlData::set_head_bitfield(const CVpBitField& bits) {
  std::lock_guard lock(m_mutex);
  m_store->set_head_bitfield(bits);
}
int32_t CVmTaskControlData::mark_head_piece(uint32_t piece, bool set) {
  std::lock_guard lock(m_mutex);
  // A head bitfield of size 0 refuses even piece 0, since 0 >= 0.
  if (piece >= m_store->get_head_bitfield().bit_total())
    return -1;
  m_store->mark_head_piece(piece, set);
  return 0;
}
