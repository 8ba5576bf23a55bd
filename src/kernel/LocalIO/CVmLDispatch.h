#pragma once
// The UI command dispatcher: a table from command code to protocol handler.
// The UI connection offers every request here first; the commands registered
// (261, 262, 263, 266, 267, 268, 269, 277, 298) are handled by their handler,
// every other one is left to the UI connection.
//
// Ownership: the dispatcher owns its handlers. Process-wide singleton created
// on first use, deleted at kernel stop. Thread: the pool thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/LocalIO/CVmLProtocol.h"

class CVmLDispatch {
public:
  static CVmLDispatch* instance();
  // Deletes every registered handler and the dispatcher (kernel stop).
  static void destroy_instance();

  CVmLDispatch();
  virtual ~CVmLDispatch() = default;
  CVmLDispatch(const CVmLDispatch&) = delete;
  CVmLDispatch& operator=(const CVmLDispatch&) = delete;

  // The handler's answer (0) when the request's command is registered; -1
  // when it is 0 or not registered (the request is then the caller's).
  // Replies the handler makes at once are appended to `reply` as frames.
  int32_t dispatch(std::string& request, std::string& reply, int32_t connection_id,
                   int32_t message_length);
  // The command of the UI_MSG in the first message_length bytes (all bytes
  // when there are no more); 0 when none parses.
  static int32_t read_command(const std::string& request, int32_t message_length);

private:
  std::map<int32_t, std::unique_ptr<CVmLProtocol>> m_handlers; // constant after construction
};
