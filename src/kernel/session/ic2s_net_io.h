#pragma once
// A session's network endpoint: one IPv4 socket (datagram or stream) to one
// server, bound to a random local port in 10000-19999, polled with a zero
// time-out before every send and receive so that a pass never blocks.
//
// Owned by its task manager and used only on that client's thread. The socket
// is closed by close() and by destruction.

#include <netinet/in.h>

#include <cstdint>

#include "foundation/VmUniqueFd.h"

class ic2s_net_io {
public:
  // Kinds of endpoint, also the session's "login type" in reports.
  static constexpr int kKindUdp = 1;
  static constexpr int kKindTcp = 2;
  // Bit 0 of open()'s flags: make the socket non-blocking.
  static constexpr int kFlagNonBlocking = 1;

  explicit ic2s_net_io(int kind);
  virtual ~ic2s_net_io();
  ic2s_net_io(const ic2s_net_io&) = delete;
  ic2s_net_io& operator=(const ic2s_net_io&) = delete;

  // Creates, binds and (stream) connects the socket to `server`; 0 or -1.
  // An endpoint that already has a socket answers 0 and changes nothing.
  virtual int open(const sockaddr_in& server, int flags) = 0;
  // One send of all `length` bytes to the server: the count sent, 0 when the
  // socket is not writable now (or would block), -1 on failure, without a
  // socket or without data.
  virtual int send(const uint8_t* bytes, int length);
  // One receive of at most `capacity` bytes: the count, 0 when nothing is
  // there now (or a stream was closed by the server), -1 on failure, without
  // a socket or without a buffer.
  virtual int receive(uint8_t* buffer, int capacity);
  // Connects the stream socket to the kept server address; a connection in
  // progress counts as success. 0 or -1.
  virtual int connect();
  // Adds O_NONBLOCK to `socket`; 0 or -1.
  virtual int set_non_blocking(int socket);
  // Binds to a random port of 10000-19999 on any address, walking upward
  // (wrapping after 65535 to 0) while the port is in use; 0 or -1.
  virtual int bind_random_port();
  // Closes the socket if one is open; 0.
  int close();

  int kind() const { return m_kind; }
  int socket() const { return m_socket.get(); }
  const sockaddr_in& server_address() const { return m_server; }

protected:
  // The common steps of open(): socket of `type`, non-blocking when asked,
  // random bind, server kept. A socket whose step 3 or 4 fails stays open
  // until close() or destruction. 0 or -1.
  int open_socket(int type, const sockaddr_in& server, int flags);

private:
  VM::UniqueFd m_socket;
  sockaddr_in m_server{};
  const int m_kind;
};
