#include "kernel/udpt/CVmUdptHandler.h"

#include "kernel/udpt/udpt_api.h"

int CVmUdptHandler::open() {
  m_socket_id = udpt_api::instance().open();
  return 0;
}

int CVmUdptHandler::set_handler() { return udpt_api::instance().set_handler(m_socket_id, shared_from_this()); }
