/*
 * Turns the first frame of an undecided connection into the connection that will serve the peer.
 * process() passes a lone complete frame to analyze(), which tries it as a UI message and then as
 * a player message. A match builds the next connection through make_connection() and leaves it in
 * m_successor, after which process() has nothing more to do. The player factory is shared by all
 * wraps and used under g_factory_mutex; it has to be set before a player hello arrives.
 */
#include "kernel/LocalIO/CVmWrapConnection.h"

#include <mutex>

#include "VM/Player_Kernel_MSG.pb.h"
#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/LocalIO/CVmUIConnection.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kWrapConnectionDumpLocalIO = 14;

std::mutex g_factory_mutex;
CVmWrapConnection::PlayerFactory& player_factory() {
  static CVmWrapConnection::PlayerFactory factory; // guarded by g_factory_mutex
  return factory;
}
} // namespace

void CVmWrapConnection::set_player_factory(PlayerFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  player_factory() = std::move(factory);
}

CVmWrapConnection::CVmWrapConnection(int32_t id) : m_created(static_cast<int32_t>(now_ms())) {
  set_id(id);
}

int32_t CVmWrapConnection::process() {
  // The input has already been cleared for the successor, so parsing again or timing out here
  // would drop a connection that is ready.
  if (m_successor) return 0;
  VM::FrameView frame;
  switch (VM::next_frame(m_input, frame)) {
  case VM::FrameStatus::kComplete:
    // The first frame is analysed only when it arrived alone: a peer that
    // sends more before its hello has been answered waits for the time-out.
    if (frame.size == m_input.size()) return analyze();
    break;
  case VM::FrameStatus::kMalformed:
  case VM::FrameStatus::kTooLarge:
    return -1;
  case VM::FrameStatus::kIncomplete:
    break;
  }
  // Unsigned subtraction survives the 32-bit clock wrapping: created at 0xFFFFFF00 and now
  // 0x00000100 gives 512 ms. Exactly 15000 ms still waits; 15001 closes.
  const int32_t elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(now_ms()) - static_cast<uint32_t>(m_created));
  return elapsed > kIdleLimitMs ? -1 : 0;
}

int32_t CVmWrapConnection::analyze() {
  VM::FrameView frame;
  if (VM::next_frame(m_input, frame) != VM::FrameStatus::kComplete) return -1;
  if (dump_enabled(kWrapConnectionDumpLocalIO))
    dump_write(kWrapConnectionDumpLocalIO,
               VM::format("wrap_con_analyze|data_len=%1%|", m_input.size()));

  PBSocketInterface::UI_MSG ui;
  // A partial parse succeeds even when required fields are absent, hence the has_command() test
  // before the value is trusted.
  if (ui.ParsePartialFromArray(frame.message.data(), static_cast<int>(frame.message.size())) &&
      ui.has_command() && ui.command() == UI_HELLO) {
    if (dump_enabled(kWrapConnectionDumpLocalIO))
      dump_write(kWrapConnectionDumpLocalIO, VM::format("wrap_con_analyze_ui|%1%|", ui.command()));
    auto next = make_connection(static_cast<int32_t>(ConnectionKind::kUI));
    next->on_start(ui.serial_number());
    next->set_id(m_id);
    // The UI connection gets the hello too and processes it here; on a nonzero result it is
    // destroyed on return and m_successor stays null.
    next->append_input(m_input.data(), m_input.size());
    m_input.clear();
    if (next->process() != 0) return -1;
    m_successor = std::move(next);
    return 0;
  }

  PBSocketInterface::PLAYER_MSG player;
  if (player.ParsePartialFromArray(frame.message.data(), static_cast<int>(frame.message.size())) &&
      player.has_command() && player.command() == PLAYER_HELLO) {
    if (dump_enabled(kWrapConnectionDumpLocalIO))
      dump_write(kWrapConnectionDumpLocalIO,
                 VM::format("wrap_con_anylyze_player|%1%|", player.command()));
    auto next = make_connection(static_cast<int32_t>(ConnectionKind::kPlayer));
    if (!next) return -1;
    next->on_start(0);
    // The hello itself is not handed on; what followed it is.
    const size_t rest = m_input.size() - frame.size;
    if (rest > 0) next->append_input(m_input.data() + frame.size, rest);
    m_input.clear();
    m_successor = std::move(next);
    return 0;
  }
  return -1;
}

std::unique_ptr<CVmBaseConnection> CVmWrapConnection::make_connection(int32_t kind) {
  if (kind == static_cast<int32_t>(ConnectionKind::kUI)) return std::make_unique<CVmUIConnection>();
  if (kind == static_cast<int32_t>(ConnectionKind::kPlayer)) {
    // The lock is still held while the factory runs, so a factory must not call
    // set_player_factory() or make_connection(): the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_factory_mutex);
    if (player_factory()) return player_factory()();
  }
  return nullptr;
}
