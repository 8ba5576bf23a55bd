/*
 * Gives the upper layer one set of calls that forwards to the single CVpUdpts instance and keeps
 * no state of its own. Socket ids are signed here and unsigned below, so negative ones are stopped
 * before the cast.
 */
#include "kernel/udpt/udpt_api.h"

#include "kernel/udpt/CVpUdpts.h"

// Built on the first call; the language makes that initialisation thread-safe.
udpt_api& udpt_api::instance() {
  static udpt_api api;
  return api;
}

// The result is true whatever start() does, so it tells nothing about the transport's state.
bool udpt_api::start() {
  CVpUdpts::instance()->start();
  return true;
}

int udpt_api::destroy() { return CVpUdpts::destroy(); }

uint32_t udpt_api::open() { return CVpUdpts::instance()->open_socket(); }

int udpt_api::set_handler(int32_t socket_id, std::shared_ptr<CVmUdptHandler> handler) {
  // Without this test -1 would be passed on as 4294967295.
  if (socket_id < 0) return -1;
  return CVpUdpts::instance()->set_handler(static_cast<uint32_t>(socket_id), std::move(handler));
}

// This and the four calls below differ only in the kind, which selects the branch in
// handle_up_irp.
int udpt_api::accept(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) {
  return CVpUdpts::instance()->post_operation(std::move(handler), std::move(unit), CVpUdptSocket::kAccept);
}

int udpt_api::connect(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) {
  return CVpUdpts::instance()->post_operation(std::move(handler), std::move(unit), CVpUdptSocket::kConnect);
}

int udpt_api::send(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) {
  return CVpUdpts::instance()->post_operation(std::move(handler), std::move(unit), CVpUdptSocket::kSend);
}

int udpt_api::recv(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) {
  return CVpUdpts::instance()->post_operation(std::move(handler), std::move(unit), CVpUdptSocket::kRecv);
}

int udpt_api::cancel(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) {
  return CVpUdpts::instance()->post_operation(std::move(handler), std::move(unit), CVpUdptSocket::kCancel);
}

void udpt_api::close(int32_t socket_id) {
  if (socket_id >= 0) CVpUdpts::instance()->close_socket(static_cast<uint32_t>(socket_id));
}

// Piece and offset are not checked: the cast keeps their bits, so -1 goes on as 4294967295.
int32_t udpt_api::query_rcv_quantity(int32_t socket_id, int32_t piece, int32_t offset) {
  if (socket_id < 0) return -1;
  return CVpUdpts::instance()->query_rcv_quantity(static_cast<uint32_t>(socket_id), static_cast<uint32_t>(piece),
                                                  static_cast<uint32_t>(offset));
}

bool udpt_api::holds_link(uint32_t address, uint16_t port) { return CVpUdpts::instance()->holds_link(address, port); }
