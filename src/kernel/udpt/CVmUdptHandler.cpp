/*
 * Obtains a socket id in open(), which must precede set_handler() registering this object under
 * it.
 */
#include "kernel/udpt/CVmUdptHandler.h"

#include "kernel/udpt/udpt_api.h"

int CVmUdptHandler::open() {
  set_socket_id(static_cast<int32_t>(udpt_api::instance().open()));
  return 0;
}

int CVmUdptHandler::set_handler() { return udpt_api::instance().set_handler(socket_id(), shared_from_this()); }
