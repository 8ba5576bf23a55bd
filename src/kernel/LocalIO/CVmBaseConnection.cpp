/*
 * Copies received bytes into a connection's input buffer and hands its waiting output over to the
 * caller.
 */
#include "kernel/LocalIO/CVmBaseConnection.h"

int32_t CVmBaseConnection::append_input(const char* data, size_t length) {
  if (data != nullptr && length > 0) m_input.append(data, length);
  return 0;
}

int32_t CVmBaseConnection::take_output(std::string& out) {
  out.append(m_output);
  // Without the clear, the next call would hand out the same frames twice.
  m_output.clear();
  return 0;
}
