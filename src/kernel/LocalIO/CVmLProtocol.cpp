/*
 * Parsing helpers shared by the command handlers and the dispatcher.
 */
#include "kernel/LocalIO/CVmLProtocol.h"

#include <algorithm>

PBSocketInterface::UI_MSG CVmLProtocol::parse_request(const std::string& request,
                                                      int32_t message_length) {
  PBSocketInterface::UI_MSG msg;
  size_t n = request.size();
  // Keeps the extra bytes out of the parser. With 50 bytes and a length of 30, 30 are parsed; with
  // a length of 100 or -1, all 50.
  if (message_length >= 0 && static_cast<size_t>(message_length) < n)
    n = static_cast<size_t>(message_length);
  msg.ParsePartialFromArray(request.data(), static_cast<int>(n));
  return msg;
}

VM::peer CVmLProtocol::hash_from_bytes(const std::string& bytes) {
  if (bytes.empty()) return VM::peer();
  // Bytes beyond the hash size are cut off, and a shorter field passes its own length so that
  // nothing is read past its end.
  return VM::peer(bytes.data(), std::min(bytes.size(), VM::peer::kSize));
}
