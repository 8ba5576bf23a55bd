#include "common/SocketInterface/CVmUISharedMemoryIO.h"

#include <gtest/gtest.h>

#include <Poco/SharedMemory.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"

namespace {

// A transport and the outgoing region it writes into.
struct Outgoing {
  Outgoing() { EXPECT_EQ(init_result, 0); }
  // Posts a GET_MAC request with `extra` and waits until the region holds
  // bytes or the transport failed; the region's used count.
  uint32_t post(const std::string& extra = {}) {
    PBSocketInterface::UI_MSG msg;
    msg.set_command(UI_GET_MAC);
    io.post(msg, extra);
    uint32_t used = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (used == 0 && io.failed() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::memcpy(&used, region.begin(), sizeof(used));
      std::this_thread::yield();
    }
    io.stop();
    return used;
  }
  CVmUISharedMemoryIO io;
  int32_t init_result = io.init(); // the transport makes the region
  Poco::SharedMemory region{"map_file_ui_to_kernel", CVmUISharedMemoryIO::kRegionSize,
                            Poco::SharedMemory::AM_WRITE, nullptr, false};
};

// A request posted on the shared-memory transport lands, framed, in the
// UI-to-kernel region behind its used count; nothing answers it.
TEST(SharedMemoryTransport, RequestsLandFramedInTheOutgoingRegion) {
  Outgoing out;
  const uint32_t used = out.post();
  ASSERT_GT(used, 8u);
  VM::FrameView frame;
  const std::string_view data(out.region.begin() + CVmUISharedMemoryIO::kDataOffset, used);
  ASSERT_EQ(VM::next_frame(data, frame), VM::FrameStatus::kComplete);
  PBSocketInterface::UI_MSG sent;
  ASSERT_TRUE(sent.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
  EXPECT_EQ(sent.command(), UI_GET_MAC);
  EXPECT_EQ(sent.serial_number(), out.io.last_serial());
  EXPECT_EQ(out.io.failed(), 0);
}

// A request whose frame fills the region to its last byte is written; one
// byte more is dropped, and the transport fails.
TEST(SharedMemoryTransport, AFrameAsLargeAsTheRegionFitsAndOneByteMoreIsDropped) {
  constexpr size_t kRoom = CVmUISharedMemoryIO::kRegionSize - CVmUISharedMemoryIO::kDataOffset;
  for (const size_t frame_size : {kRoom, kRoom + 1}) {
    Outgoing out;
    PBSocketInterface::UI_MSG msg;
    msg.set_command(UI_GET_MAC);
    msg.set_serial_number(1); // the transport's first serial: the same length
    const size_t header = 8 + msg.ByteSizeLong();
    const uint32_t used = out.post(std::string(frame_size - header, 'x'));
    EXPECT_EQ(used, frame_size == kRoom ? kRoom : 0u) << frame_size;
    EXPECT_EQ(out.io.failed(), frame_size == kRoom ? 0 : 1) << frame_size;
  }
}

} // namespace
