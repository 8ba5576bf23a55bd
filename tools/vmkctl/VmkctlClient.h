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
  // Sends a command that has no reply with a MAC query right behind it, in
  // one write, and waits up to timeout_ms for the query's answer. The kernel
  // reads a connection's frames in order and answers that query at once, so
  // its answer tells that the command was taken (and any answer to the
  // command came before it): no fixed wait. Answers the command's serial
  // number, or -1 (the connection has failed); `taken` tells whether the
  // query's answer came.
  int32_t send_unanswered(PBSocketInterface::UI_MSG& command, const std::string& extra,
                          int timeout_ms, bool& taken);
  // Reads what has arrived without waiting; true once the kernel closed the
  // connection or a send or receive failed (never cleared).
  bool lost();

private:
  // Stamps the next serial number into `message` and appends its frame.
  int32_t frame(PBSocketInterface::UI_MSG& message, const std::string& extra, std::string& out);
  // Sends every byte: false (and the connection failed) when it cannot.
  bool write_all(const std::string& bytes);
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
