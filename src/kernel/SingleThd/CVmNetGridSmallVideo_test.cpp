// A small video's grid: the real net grid made by the task's first start.
#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "kernel/CVmAsyHost.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/Task/CVmSmallVideoTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace {

constexpr uint32_t kClipBytes = 3 * 262144 + 6155; // the last piece short

// A clip fetched over HTTP is its media server's whole file: its grid places
// it at 0 with the clip's length when it starts, so that the last piece is
// sized to the clip's last byte before any piece is asked and the player's
// reads are served. A type-8 clip is left to its source, and a clip of no
// length stays unplaced (its reads answer -1).
TEST(SmallVideoGrid, AnHttpClipIsPlacedAtZeroWhenItsGridStarts) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock use(clock);
  ScopedTempHome home;
  CVmNetGrid::install();
  CVmTaskContainer::instance().reset_for_tests();
  const struct {
    uint8_t type;
    uint32_t size;
    int64_t offset;
  } cases[] = {{7, kClipBytes, 0}, {7, 0, -1}, {8, kClipBytes, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " size " << c.size);
    uint8_t id[20] = {0x5A, c.type};
    CVmSmallVideoTask task(VM::peer(id, 20), L"clip", c.size, c.type);
    EXPECT_EQ(task.get_offset(), -1);
    ASSERT_EQ(task.start(1281), 0);
    auto* grid = dynamic_cast<CVmNetGrid*>(task.get_peers());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(task.get_offset(), c.offset);
    if (c.offset == 0) {
      EXPECT_EQ(grid->get_piece_length(3), 6155u);
      EXPECT_EQ(grid->get_piece_length(2), 262144u);
      EXPECT_TRUE(grid->is_last_piece(3, 6155));
    }
    task.stop();
  }
  CVmTaskContainer::instance().reset_for_tests();
  file_system_destroy_all();
  CVmNetGrid::uninstall();
  CVmAsyHost::destroy_instance();
}

} // namespace
