/*
 * Answers the player's questions about files by looking up tasks in the container and piece
 * positions in storage. dispatch picks the handler from the table that register_handlers fills, so
 * registration has to come first. A handler takes ownership of the record, writes its results into
 * it and passes it to answer, which posts it under the same id.
 */
#include "kernel/Task/CVmAnalyzePlayerMessage.h"

#include <memory>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/IPeers.h"
#include "foundation/VmFormat.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

using message::take;

template <class T>
int32_t answer(int32_t id, std::unique_ptr<T> record) {
  return post_record(CVmMessagePump::kPlayerResults, id, std::move(record));
}

} // namespace

// emplace keeps an entry that exists, so a second call changes nothing.
int32_t CVmAnalyzePlayerMessage::register_handlers() {
  m_handlers.emplace(message::kDiscard, &CVmAnalyzePlayerMessage::on_discard);
  m_handlers.emplace(kGetFileSize, &CVmAnalyzePlayerMessage::on_get_file_size);
  m_handlers.emplace(kGetBitfield, &CVmAnalyzePlayerMessage::on_get_bitfield);
  m_handlers.emplace(kSetKeyData, &CVmAnalyzePlayerMessage::on_set_key_data);
  m_handlers.emplace(kSetPosition, &CVmAnalyzePlayerMessage::on_set_position);
  return 0;
}

int32_t CVmAnalyzePlayerMessage::dispatch(int32_t id, void* data) {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end())
    return on_discard(data);
  return (this->*(it->second))(data);
}

int32_t CVmAnalyzePlayerMessage::on_discard(void* data) {
  if (data != nullptr)
    message::release(data);
  return 0;
}

int32_t CVmAnalyzePlayerMessage::on_get_file_size(void* data) {
  auto r = take<message::getfilesize>(data);
  if (!r)
    return -1;
  // The shared pointer keeps the task alive during the call even if the container lets go of it.
  if (auto task = CVmTaskContainer::instance().find_task_shared(r->hash))
    r->file_size = task->get_file_len(r->file_name);
  if (dump_enabled(14))
    dump_write(14, VM::format("CVmAnalyzePlayerMessage::get_filesize_fun|size=%1%|", r->file_size));
  return answer(kGetFileSize, std::move(r));
}

int32_t CVmAnalyzePlayerMessage::on_get_bitfield(void* data) {
  auto r = take<message::getbitfield>(data);
  if (!r)
    return -1;
  // Set before the queries, so a failure of either one leaves all four at -1.
  r->count = r->pl = r->headoff = r->tailoff = -1;
  // Storage answers for hashes the container does not hold as well.
  uint32_t first = 0, last = 0, head = 0, tail = 0;
  if (file_system_get_file_piece_range(r->hash, r->file_name, first, last) == 0 &&
      file_system_get_file_head_tail_offset(r->hash, r->file_name, head, tail) == 0) {
    r->headoff = static_cast<int32_t>(head);
    r->tailoff = static_cast<int32_t>(tail);
    r->pl = static_cast<int32_t>(file_system_get_piece_len(r->hash));
    // A file over pieces 0 to 2 gives 2, and a file inside one piece gives 0, which stays distinct
    // from the -1 of a failure.
    r->count = static_cast<int32_t>(last) - static_cast<int32_t>(first); // not plus one
  }
  const std::string text = VM::format("%1%|%2%|%3%|%4%|%5%", r->hash.to_hex(), r->headoff, r->tailoff, r->pl, r->count);
  if (log_enabled(107))
    log_write(107, text);
  if (dump_enabled(8))
    dump_write(8, text);
  return answer(kGetBitfield, std::move(r));
}

int32_t CVmAnalyzePlayerMessage::on_set_key_data(void* data) {
  auto r = take<message::setkeydata>(data);
  if (!r)
    return -1;
  if (dump_enabled(8))
    dump_write(8, VM::format("set_keydata|hash=%1%|", r->hash.to_hex()));
  r->begin = r->end = -1;
  auto task = CVmTaskContainer::instance().find_task_shared(r->hash);
  // A length of 0 would put the last byte before pos, and a negative pos would become a huge
  // offset in the unsigned cast.
  if (task && r->len > 0 && r->pos >= 0) {
    const uint64_t pos = static_cast<uint64_t>(r->pos);
    r->begin = static_cast<int32_t>(file_system_get_piece_index_by_offset(r->hash, r->file_name, pos));
    // The last byte is included. With pieces of 262144 bytes, pos 3 * 262144 + 5 and len 262144
    // end at byte 4 * 262144 + 4, so pieces 3 to 4 are covered, a count of 2.
    r->end = static_cast<int32_t>(
        file_system_get_piece_index_by_offset(r->hash, r->file_name, pos + static_cast<uint64_t>(r->len) - 1));
    if (dump_enabled(8))
      dump_write(8, VM::format("keydata|begin=%1%|end=%2%|", r->begin, r->end));
    // A failed lookup shows as -1 after the cast. The answer is still posted, but the task is not
    // told.
    if (r->begin != -1 && r->end != -1 && r->end >= r->begin) {
      const uint32_t count = static_cast<uint32_t>(r->end - r->begin + 1);
      // The task decides: only the entity task passes them to its grid.
      if (r->pos == 0)
        task->set_head_key_data(static_cast<uint32_t>(r->begin), count);
      else
        task->set_tail_key_data(static_cast<uint32_t>(r->end), count);
    }
  }
  return answer(kSetKeyData, std::move(r));
}

int32_t CVmAnalyzePlayerMessage::on_set_position(void* data) {
  auto r = take<message::setposition>(data);
  if (!r)
    return -1;
  auto task = CVmTaskContainer::instance().find_task_shared(r->hash);
  // Checked before the cast to unsigned. The result goes back only as the return value.
  if (!task || r->offset < 0)
    return -1;
  return task->set_position(r->file_name, static_cast<uint64_t>(r->offset));
}
