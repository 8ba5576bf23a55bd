#pragma once
// vmkctl's end of one conversation with a kernel's UI socket: requests in the
// kernel's frames out, replies (UI_MSG_RESP, the frame's extra bytes in
// payload/payload_len) read back, one exchange at a time, on the calling
// thread. No thread and no pass: a reply is read the moment it arrives, and
// the tool needs none of the application's transport (nor the libraries it
// loads) to ask one question.
//
// Serial numbers are stamped 1, 2, 3 ... in sending order, as the
// application's transport stamps them in a fresh process. Replies that match
// no waiting call are kept for later calls. Bytes from the kernel are checked
// as the application's transport checks them: a frame longer than the frame
// cap ends the conversation, a frame whose message does not fit in it or does
// not parse is dropped alone.
//
// Thread: one thread uses a client.

#include <cstdint>
#include <deque>
#include <string>

#include "VM/UI_Kernel_MSG.pb.h"
#include "kernel/common/VmUniqueFd.h"

namespace vmkctl {

class Client {
public:
  Client() = default;
  // Takes a connected stream socket (tests).
  explicit Client(VM::UniqueFd socket) : m_socket(std::move(socket)) {}

  // Connects to the kernel's UI socket on 127.0.0.1: true or false.
  bool connect(uint16_t port);
  // Stamps the next serial number into `message` and sends its frame whole.
  // Answers the serial number, or -1 (the connection has failed).
  int32_t send(PBSocketInterface::UI_MSG& message, const std::string& extra = {});
  // Waits up to timeout_ms for the reply to `serial`, or, for a reply without
  // serial number, to `reply_command` (0: none); false at the time-out or
  // when the connection fails first. A time-out of 0 only looks at what has
  // arrived.
  bool wait_reply(int32_t serial, int32_t reply_command, int timeout_ms,
                  PBSocketInterface::UI_MSG_RESP& out);
  // Sends a MAC query behind what was sent before and waits up to
  // timeout_ms for its answer. The kernel reads a connection's frames in
  // order and answers this query at once, so the answer tells that every
  // earlier frame was taken, and any answer to them came before it: a
  // command without a reply is known taken without a fixed wait. False at
  // the time-out or when the connection fails first.
  bool confirm_taken(int timeout_ms);
  // Reads what has arrived without waiting; true once the kernel closed the
  // connection or a send or receive failed (never cleared).
  bool lost();

private:
  // Takes the first kept reply that matches; true when there was one.
  bool take_match(int32_t serial, int32_t reply_command, PBSocketInterface::UI_MSG_RESP& out);
  // Waits up to wait_ms for bytes, reads them and keeps every whole reply.
  void receive(int wait_ms);
  void parse_replies();

  VM::UniqueFd m_socket;
  int32_t m_serial = 0;
  bool m_failed = false;
  std::string m_input;
  std::deque<PBSocketInterface::UI_MSG_RESP> m_replies;
};

} // namespace vmkctl
