#pragma once
// One completed or requested socket operation of the kernel transport, the
// unit that UDP and TCP handlers pass around. One owner at a time; the owner
// changes with the call that takes it.

#include <cstdint>
#include <string>

class CVmIoData {
public:
  enum : uint32_t { kNone = 0, kConnect = 1, kSend = 2, kReceive = 3 };

  virtual ~CVmIoData() = default;

  // Empties the bytes and clears operation, length and error.
  void reset() {
    m_data.clear();
    m_operation = kNone;
    m_length = 0;
    m_error = 0;
  }

  uint32_t m_operation = kNone;
  uint32_t m_length = 0; // bytes received or sent
  int32_t m_error = 0;   // 0 success, -1 failure
  std::string m_data;    // the bytes of the operation
};
