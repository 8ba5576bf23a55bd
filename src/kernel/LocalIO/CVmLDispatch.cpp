/*
 * Routes a UI request to the handler registered for its command code. The constructor fills the
 * table once and dispatch() only looks things up in it, so lookups take no lock. A request is
 * parsed here just to learn its command; the chosen handler parses the same bytes again for the
 * fields it needs. The mutex covers creation and deletion of the singleton, not its use.
 */
#include "kernel/LocalIO/CVmLDispatch.h"

#include <mutex>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmLGetGlobelProto.h"
#include "kernel/LocalIO/CVmLGetInfoProto.h"
#include "kernel/LocalIO/CVmLMgrTaskProto.h"
#include "kernel/LocalIO/CVmLSetGlobelProto.h"

namespace {
std::mutex g_l_dispatch_mutex;
CVmLDispatch* g_l_dispatch_instance = nullptr; // guarded by g_l_dispatch_mutex
} // namespace

// The pointer is used after the lock is released, so destroy_instance() may run only once no
// thread is dispatching any more. A call after that builds a new dispatcher.
CVmLDispatch* CVmLDispatch::instance() {
  std::lock_guard<std::mutex> lock(g_l_dispatch_mutex);
  if (g_l_dispatch_instance == nullptr) g_l_dispatch_instance = new CVmLDispatch();
  return g_l_dispatch_instance;
}

void CVmLDispatch::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_l_dispatch_mutex);
  delete g_l_dispatch_instance;
  g_l_dispatch_instance = nullptr;
}

CVmLDispatch::CVmLDispatch() {
  m_handlers.emplace(UI_MANAGE_TASK, std::make_unique<CVmLMgrTaskProto>());
  m_handlers.emplace(UI_GET_GLOBE_PARAM, std::make_unique<CVmLGetGlobelProto>());
  m_handlers.emplace(UI_SET_GLOBE_PARAM, std::make_unique<CVmLSetGlobelProto>());
  // Each of the six codes gets its own handler object of the same class, which tells them apart by
  // the command in the request.
  for (int32_t command : {UI_QUERY_TASK_INFO, UI_QUERY_TASK_SIMPLE_INFO, UI_QUERY_TASK_DETAIL,
                          UI_QUERY_SUBFILE_INFO, UI_GET_TASK_PLAY_POS, UI_QUERY_SUBFILE_INFO_ALL})
    m_handlers.emplace(command, std::make_unique<CVmLGetInfoProto>());
}

int32_t CVmLDispatch::read_command(const std::string& request, int32_t message_length) {
  const PBSocketInterface::UI_MSG msg = CVmLProtocol::parse_request(request, message_length);
  // 0 stands for "no command", so a request that really carries command 0 is treated like one that
  // did not parse.
  return msg.has_command() ? msg.command() : 0;
}

int32_t CVmLDispatch::dispatch(std::string& request, std::string& reply, int32_t connection_id,
                               int32_t message_length) {
  const int32_t command = read_command(request, message_length);
  if (command == 0) return -1;
  auto it = m_handlers.find(command);
  if (it == m_handlers.end()) return -1;
  return it->second->process(request, reply, connection_id, message_length);
}
