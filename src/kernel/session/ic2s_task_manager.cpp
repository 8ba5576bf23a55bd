/*
 * Reads bytes from one endpoint, cuts them into messages and passes each to the client's handler,
 * which can file it for the task waiting under its key. run_once does this before the client's
 * step, so a reply can be taken in the pass that received it. Unfinished bytes stay in the receive
 * buffer between passes.
 */
#include "kernel/session/ic2s_task_manager.h"

#include "kernel/session/c2s_net_tcp.h"
#include "kernel/session/c2s_net_udp.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kIc2sTaskManagerDumpCategory = 10;
} // namespace

ic2s_task_manager::ic2s_task_manager() = default;

ic2s_task_manager::~ic2s_task_manager() {
  // Tasks refer to the manager; delete them while it is still whole.
  m_inbox.clear();
  m_tasks.clear();
}

ic2s_net_io* ic2s_task_manager::create_io(int kind) {
  // Pointers handed out earlier for the old endpoint are dead from here on.
  m_net_io.reset();
  if (kind == ic2s_net_io::kKindTcp) {
    m_net_io = std::make_unique<c2s_net_tcp>();
  } else {
    m_net_io = std::make_unique<c2s_net_udp>();
  }
  return m_net_io.get();
}

ic2s_net_io* ic2s_task_manager::set_io(std::unique_ptr<ic2s_net_io> io) {
  m_net_io = std::move(io);
  return m_net_io.get();
}

int ic2s_task_manager::take_reply(int key, std::vector<uint8_t>& out) {
  const auto it = m_inbox.find(key);
  if (it == m_inbox.end()) return -1;
  out = std::move(it->second);
  // Erasing frees the key; until then put_reply drops further messages for it.
  m_inbox.erase(it);
  return 0;
}

uint16_t ic2s_task_manager::next_sequence() { return ++m_sequence; }

int ic2s_task_manager::send(const uint8_t* bytes, int length, const sockaddr_in& /*address*/) {
  if (!m_net_io) return -1;
  return m_net_io->send(bytes, length);
}

int ic2s_task_manager::initialize() {
  start_tasks();
  return 0;
}

int ic2s_task_manager::run_once() {
  receive_and_cut();
  return step();
}

int ic2s_task_manager::stop() {
  stop_tasks();
  return 0;
}

int ic2s_task_manager::receive_and_cut() {
  if (!m_net_io) return -1;
  const int n = m_net_io->receive(m_scratch.data(), kReceiveChunk);
  if (n <= 0) return -1;
  m_receive_buffer.insert(m_receive_buffer.end(), m_scratch.begin(), m_scratch.begin() + n);
  // Sampled before a handler can run, so the check after the loop tells a close made during
  // cutting from an endpoint that had no socket.
  const bool was_open = m_net_io->socket() >= 0;
  int result = 0;
  // Sixteen bytes cover the 8 that get_length reads. An incomplete message also ends the loop with
  // -1, even after earlier ones were handed on.
  while (result == 0 && m_receive_buffer.size() >= static_cast<size_t>(kMinMessage))
    result = cut_message();
  // A message handler may close a stream endpoint; what is left of that
  // stream cannot begin a message of the next connection.
  if (was_open && m_net_io && m_net_io->socket() < 0) m_receive_buffer.clear();
  return result;
}

int ic2s_task_manager::cut_message() {
  const uint32_t total = get_length(m_receive_buffer.data());
  // Without a usable length the next message's start is unknown, so an announced 257 also discards
  // whatever follows it. Comparing unsigned, before the cast, keeps huge values from turning
  // negative.
  if (total < static_cast<uint32_t>(kMinMessage) || total > static_cast<uint32_t>(kMaxMessage)) {
    if (dump_enabled(kIc2sTaskManagerDumpCategory))
      dump_write(kIc2sTaskManagerDumpCategory, "kelbs::getlen failed |");
    m_receive_buffer.clear();
    return -1;
  }
  const int length = static_cast<int>(total);
  if (m_receive_buffer.size() < static_cast<size_t>(length)) return -1;
  const int covered = unscramble(m_receive_buffer.data(), length);
  // The handler gets a pointer into the receive buffer, good only until the erase below; put_reply
  // copies the bytes for that reason.
  if (covered > 0 && covered <= length) on_message(m_receive_buffer.data(), covered);
  // Erases the full length, not the covered part: with 18 of 24 bytes covered, the next message
  // starts after the padding.
  m_receive_buffer.erase(m_receive_buffer.begin(), m_receive_buffer.begin() + length);
  return 0;
}

int ic2s_task_manager::put_reply(int key, const uint8_t* bytes, int length) {
  if (m_inbox.count(key) != 0 || bytes == nullptr || length < 0) return -1;
  m_inbox.emplace(key, std::vector<uint8_t>(bytes, bytes + length));
  return 0;
}

ic2s_task& ic2s_task_manager::add_task(int key, std::unique_ptr<ic2s_task> task) {
  auto& slot = m_tasks[key];
  slot = std::move(task);
  return *slot;
}

ic2s_task_manager::task_map::iterator ic2s_task_manager::remove_task(task_map::iterator position) {
  // Erasing from a map leaves iterators to other tasks valid, so a loop can continue from the
  // result.
  return m_tasks.erase(position);
}

int ic2s_task_manager::clear() {
  m_inbox.clear();
  m_tasks.clear();
  return 0;
}
