#pragma once
// A handler of the UI command dispatcher: takes one request that the UI
// connection offers and either answers it at once (frames appended to
// `reply`) or turns it into a record on pump queue 0.
//
// Thread: the pool thread, inside the UI connection's processing.

#include <cstdint>
#include <string>

#include "VM/UI_Kernel_MSG.pb.h"
#include "kernel/common/VmPeer.h"

class CVmLProtocol {
public:
  virtual ~CVmLProtocol() = default;
  // `request`: the serialized UI_MSG (first `message_length` bytes) followed
  // by the frame's extra bytes. `connection_id`: the UI connection's socket.
  // Returns 0.
  virtual int32_t process(std::string& request, std::string& reply, int32_t connection_id,
                          int32_t message_length) = 0;

  // Parses the UI_MSG from the first message_length bytes (all of them when
  // there are no more); fields that parsed are kept even when the message is
  // incomplete.
  static PBSocketInterface::UI_MSG parse_request(const std::string& request,
                                                 int32_t message_length);
  // The first 20 bytes of a hash field, zero-filled when shorter.
  static VM::peer hash_from_bytes(const std::string& bytes);
};
