#include "common/SocketInterface/CVmUISharedMemoryIO.h"

#include <gtest/gtest.h>

#include <Poco/SharedMemory.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"

namespace {

// A request posted on the shared-memory transport lands, framed, in the
// UI-to-kernel region behind its used count; nothing answers it.
TEST(SharedMemoryTransport, RequestsLandFramedInTheOutgoingRegion) {
  CVmUISharedMemoryIO io;
  ASSERT_EQ(io.init(), 0);
  Poco::SharedMemory region("map_file_ui_to_kernel", CVmUISharedMemoryIO::kRegionSize,
                            Poco::SharedMemory::AM_WRITE, nullptr, false);
  PBSocketInterface::UI_MSG msg;
  msg.set_command(UI_GET_MAC);
  io.post(msg);
  uint32_t used = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (used == 0 && std::chrono::steady_clock::now() < deadline) {
    std::memcpy(&used, region.begin(), sizeof(used));
    std::this_thread::yield();
  }
  io.stop();
  ASSERT_GT(used, 8u);
  VM::FrameView frame;
  const std::string_view data(region.begin() + CVmUISharedMemoryIO::kDataOffset, used);
  ASSERT_EQ(VM::next_frame(data, frame), VM::FrameStatus::kComplete);
  PBSocketInterface::UI_MSG sent;
  ASSERT_TRUE(sent.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
  EXPECT_EQ(sent.command(), UI_GET_MAC);
  EXPECT_EQ(sent.serial_number(), io.last_serial());
  EXPECT_EQ(io.failed(), 0);
}

// A request whose frame fills the region to its last byte is written; one
// byte more is dropped, and the transport fails.
TEST(SharedMemoryTransport, AFrameAsLargeAsTheRegionFitsAndOneByteMoreIsDropped) {
  constexpr size_t kRoom = CVmUISharedMemoryIO::kRegionSize - CVmUISharedMemoryIO::kDataOffset;
  for (const size_t frame_size : {kRoom, kRoom + 1}) {
    CVmUISharedMemoryIO io;
    ASSERT_EQ(io.init(), 0);
    Poco::SharedMemory region("map_file_ui_to_kernel", CVmUISharedMemoryIO::kRegionSize,
                              Poco::SharedMemory::AM_WRITE, nullptr, false);
    PBSocketInterface::UI_MSG msg;
    msg.set_command(UI_GET_MAC);
    msg.set_serial_number(1); // the transport's first serial: the same length
    const size_t header = 8 + msg.ByteSizeLong();
    io.post(msg, std::string(frame_size - header, 'x'));
    uint32_t used = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (used == 0 && io.failed() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::memcpy(&used, region.begin(), sizeof(used));
      std::this_thread::yield();
    }
    io.stop();
    if (frame_size == kRoom) {
      EXPECT_EQ(used, kRoom);
      EXPECT_EQ(io.failed(), 0);
    } else {
      EXPECT_EQ(used, 0u);
      EXPECT_EQ(io.failed(), 1);
    }
  }
}

} // namespace
