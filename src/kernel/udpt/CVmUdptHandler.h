#pragma once
// CVmUdptHandler: the common base of the reliable-UDP socket users (the
// listener and the peer transmits). Held by std::shared_ptr; the socket
// layer keeps a reference per socket and hands every completed operation
// back through on_complete, on the reliable-UDP thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "kernel/netasio/CVpPerIOPkt.h"

class CVmUdptHandler : public std::enable_shared_from_this<CVmUdptHandler> {
public:
  virtual ~CVmUdptHandler() = default;

  // An operation posted on the socket has completed; the handler owns the
  // unit from now on. Called on the reliable-UDP thread with the socket
  // layer's lock held (the facade may be called from here).
  virtual void on_complete(std::unique_ptr<CVpPerIOPkt> unit) = 0;
  // Takes a new socket id from the facade; 0.
  virtual int open();
  // Registers this object as the receiver of its socket's completions; the
  // facade's result. REQUIRES: the object is owned by a shared_ptr.
  virtual int set_handler();

  // The socket id is read on the reliable-UDP thread (operations posted from
  // completions) while the peer's thread may close the socket: atomic.
  int32_t socket_id() const { return m_socket_id.load(); }
  void set_socket_id(int32_t id) { m_socket_id.store(id); }
  // The id, leaving -1: one caller of several gets the open id.
  int32_t take_socket_id() { return m_socket_id.exchange(-1); }
  int32_t task_id() const { return m_task_id; }
  void set_task_id(int32_t id) { m_task_id = id; }

private:
  std::atomic<int32_t> m_socket_id{-1};
  int32_t m_task_id = 0;
};
