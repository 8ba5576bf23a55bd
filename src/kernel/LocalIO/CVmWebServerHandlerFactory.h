#pragma once
// Makes the handler of a routing code (VM::web::RouteCode 1-5). Stateless.

#include <cstdint>
#include <memory>

#include "kernel/LocalIO/CVmWebServerHandler.h"

class CVmWebServerHandlerFactory {
public:
  static CVmWebServerHandlerFactory& instance();
  // The handler for routing code `type`, or null for any other code.
  std::unique_ptr<CVmWebServerHandler> create_web_server_handler(int32_t type, int32_t sock,
                                                                 uint32_t id) const;
};
