// Feeds arbitrary bytes to the wrap connection's first-frame analysis (UI or
// player hello) and parses every following frame as a player message, as a
// player connection receives them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "VM/Player_Kernel_MSG.pb.h"
#include "VM/VmKernelFrame.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmWrapConnection.h"
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"

namespace {
// Splits its input into frames and parses each as a PLAYER_MSG.
class PlayerSink : public CVmBaseConnection {
public:
  int32_t process() override {
    for (;;) {
      VM::FrameView frame;
      const auto status = VM::next_frame(m_input, frame);
      if (status == VM::FrameStatus::kIncomplete) return 0;
      if (status != VM::FrameStatus::kComplete) return -1;
      PBSocketInterface::PLAYER_MSG msg;
      msg.ParsePartialFromArray(frame.message.data(), static_cast<int>(frame.message.size()));
      m_input.erase(0, frame.size);
    }
  }
  void on_start(int32_t) override {}
  ConnectionKind type() const override { return ConnectionKind::kPlayer; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh pump (with the stand-in task side) per input keeps runs independent.
  CVmMessagePump::destroy_instance();
  init_queues_with_stand_ins(*CVmMessagePump::instance());
  static const bool ready = [] {
    CVmWrapConnection::set_player_factory([] { return std::make_unique<PlayerSink>(); });
    return true;
  }();
  (void)ready;
  CVmWrapConnection wrap(5);
  wrap.append_input(reinterpret_cast<const char*>(data), size);
  if (wrap.process() == 0 && wrap.has_successor()) {
    auto next = wrap.take_successor();
    next->process();
    std::string out;
    next->take_output(out);
  }
  CVmMessagePump::instance()->run();
  return 0;
}
