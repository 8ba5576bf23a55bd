#pragma once
// A non-blocking connected UDP socket for one statistics job. Owns the
// descriptor and closes it on destruction or on the next Connect.

#include <cstdint>
#include <cstddef>

class CUDPBase {
public:
  CUDPBase() = default;
  virtual ~CUDPBase();
  CUDPBase(const CUDPBase&) = delete;
  CUDPBase& operator=(const CUDPBase&) = delete;

  // address and port in network byte order. 0, or -1 when a step failed.
  virtual int Connect(uint32_t address, uint16_t port);
  // Bytes sent, -1 (no socket or error) or -2 (not writable within 10 ms).
  virtual int Send(const char* data, size_t length);
  // Bytes received, -1 or -2 (nothing within 10 ms).
  virtual int Recv(char* buffer, size_t size);

protected:
  int m_fd = -1;
};
