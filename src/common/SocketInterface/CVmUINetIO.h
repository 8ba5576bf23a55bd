#pragma once
// The application's transport to the kernel: a loopback TCP connection to the
// kernel's UI socket server. The port is read inside the process from the
// kernel's global information (polled up to 10 times, 500 ms apart), unless a
// fixed port is given (a client in another process). The read goes through
// the reader the kernel's in-process host installs, so that a client in
// another process links no kernel.

#include <cstdint>
#include <vector>

#include "common/SocketInterface/CVmUIInterfaceIO.h"
#include "foundation/VmUniqueFd.h"

class CVmUINetIO : public CVmUIInterfaceIO {
public:
  static constexpr int kPortPolls = 10;
  static constexpr int64_t kPortPollPauseMs = 500;
  static constexpr size_t kReceiveChunk = 102400;

  // fixed_port 0: read the kernel's port in-process.
  explicit CVmUINetIO(uint16_t fixed_port = 0);
  // Where a transport with no fixed port reads the kernel's UI socket port:
  // installed by the host that starts the kernel in this process (the
  // kernel's get_ui_socket_port), before the first transport connects. With
  // none installed, the port reads 0 (init fails after its polls).
  using port_reader = uint16_t (*)();
  static void set_in_process_port_reader(port_reader reader);
  ~CVmUINetIO() override;

  // Connects (blocking connect, then non-blocking) and starts the thread: 0,
  // or -1 when no port is known or the connect fails (no thread then).
  int32_t init() override;
  // Connects without starting the thread (tests drive run_pass()).
  int32_t connect_only();
  virtual int32_t connect_kernel(uint16_t port);
  virtual uint16_t get_kernel_port();
  // Closes the socket (after stop()).
  void close_socket() { m_socket.reset(); }

protected:
  int32_t send_bytes() override;
  int32_t recv_bytes() override;

private:
  const uint16_t m_fixed_port;
  VM::UniqueFd m_socket;
  std::vector<char> m_receive;
};
