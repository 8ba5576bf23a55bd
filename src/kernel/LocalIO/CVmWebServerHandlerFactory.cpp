/*
 * Maps a routing code to a new concrete handler, which the caller owns. It keeps no state, so the
 * shared instance is only a place to call from. A new route needs its case in the switch, or its
 * requests get no handler.
 */
#include "kernel/LocalIO/CVmWebServerHandlerFactory.h"

#include "kernel/LocalIO/CVmWebServerFlashHandler.h"
#include "kernel/LocalIO/CVmWebServerLiveHandler.h"
#include "kernel/LocalIO/CVmWebServerLocalHandler.h"
#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"
#include "kernel/LocalIO/CVmWebServerVodHandler.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

CVmWebServerHandlerFactory& CVmWebServerHandlerFactory::instance() {
  // Built on first use; the language guarantees that this happens once even with several threads.
  static CVmWebServerHandlerFactory factory;
  return factory;
}

std::unique_ptr<CVmWebServerHandler>
CVmWebServerHandlerFactory::create_web_server_handler(int32_t type, int32_t sock,
                                                      uint32_t id) const {
  if (dump_enabled(27))
    dump_write(27, VM::format("create_web_server_handler|type=%1%|sock=%2%|", type, sock));
  switch (type) {
  case VM::web::kRouteLocal:
    return std::make_unique<CVmWebServerLocalHandler>(type, sock, id);
  case VM::web::kRouteM3u8:
    return std::make_unique<CVmWebServerM3u8Handler>(type, sock, id);
  case VM::web::kRouteLive:
    return std::make_unique<CVmWebServerLiveHandler>(type, sock, id);
  case VM::web::kRouteVod:
    return std::make_unique<CVmWebServerVodHandler>(type, sock, id);
  case VM::web::kRouteFlash:
    return std::make_unique<CVmWebServerFlashHandler>(type, sock, id);
  default:
    // An unknown code yields null rather than a default handler, so the result must be tested
    // before use.
    return nullptr;
  }
}
