#pragma once
// Reading the kernel's replies off a received byte stream, shared by every
// client of the UI socket (the application's transports, vmkctl).
// Header-only: a client that includes it links nothing but the message
// library.

#include <string>
#include <utility>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmKernelFrame.h"

namespace VM {

// Takes every whole frame off the front of `input` and hands each reply
// (UI_MSG_RESP, the frame's extra bytes in payload/payload_len) to
// `deliver`, in order. A frame whose message does not fit in it, or does not
// parse, is dropped alone; a total length below 4 drops everything held (the
// next frame cannot be found). Answers false when a frame passes the frame
// cap: the stream cannot be trusted any more and `input` is emptied.
template <class Deliver> bool take_reply_frames(std::string& input, Deliver&& deliver) {
  for (;;) {
    FrameView frame;
    const FrameStatus status = next_frame(input, frame);
    if (status == FrameStatus::kIncomplete) return true;
    if (status == FrameStatus::kTooLarge) {
      input.clear();
      return false;
    }
    if (status == FrameStatus::kMalformed) {
      if (frame.size == 0) {
        input.clear();
        return true;
      }
      input.erase(0, frame.size);
      continue;
    }
    PBSocketInterface::UI_MSG_RESP reply;
    const bool parsed =
        reply.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size()));
    if (parsed && !frame.extra.empty()) {
      reply.set_payload(std::string(frame.extra));
      reply.set_payload_len(static_cast<int32_t>(frame.extra.size()));
    }
    input.erase(0, frame.size); // the views above are dead from here
    if (parsed) deliver(std::move(reply));
  }
}

} // namespace VM
