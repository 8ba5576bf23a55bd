/*
 * Looks up a message's command in a fixed table to find the task key its reply is filed under. A
 * message without a usable route never reaches the manager.
 */
#include "kernel/session/lsv_reply_route.h"

#include <array>

#include "kernel/session/ic2s_task_manager.h"
#include "kernel/session/lsv_session_state.h"
#include "kernel/session/vm_unified_header.h"

namespace lsv {
namespace {

struct route {
  uint16_t command;
  int minimum;
  int task_key;
};

constexpr int kHeader = vm_unified_header::size();

// Login and redirect replies share the login task's key, so while one sits unclaimed in the inbox
// the other is dropped.
constexpr std::array<route, 7> kRoutes = {{
    {kReplyLogin, 24, kTaskKeyLogin},
    {kReplyRedirect, 22, kTaskKeyLogin},
    {kReplyHeartbeat, kHeader, kTaskKeyHeartbeat},
    {kReplyFlux, kHeader, kTaskKeyFlux},
    {kReplyBuffering, kHeader, kTaskKeyBuffering},
    {kReplyPause, kHeader, kTaskKeyPause},
    {kReplyRelogin, kHeader, kTaskKeyRelogin},
}};

} // namespace

int reply_task_key(const uint8_t* message, int length) {
  if (message == nullptr || length < kHeader) return -1;
  const uint16_t command = vm_unified_header::read_u16(message + vm_unified_header::kCommandOffset);
  for (const route& r : kRoutes) {
    // The first match settles it: a 23-byte kReplyLogin gives -1, a 24-byte one kTaskKeyLogin.
    if (r.command == command) return length >= r.minimum ? r.task_key : -1;
  }
  return -1;
}

int file_reply(ic2s_task_manager& manager, const uint8_t* message, int length) {
  const int key = reply_task_key(message, length);
  if (key < 0) return -1;
  return manager.put_reply(key, message, length);
}

} // namespace lsv
