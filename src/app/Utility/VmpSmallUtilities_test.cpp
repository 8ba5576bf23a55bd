// Weak timers on the manual clock, and the small geometry utilities (the
// picture-size arithmetic is tested with the drawing half in UI/).
#include "app/Utility/VMUtility_Upgrade.h"
#include "app/Utility/VmpTestSupport.h"
#include "app/Utility/VmpUtility_AdvtClickArea.h"
#include "app/Utility/VmpWeakTimer.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

namespace small_utilities_test {

using platform::ManualClock;
using platform::runloop::RunLoop;

// Counts the ticks that reach the target, so a test can tell a delivered tick from a dropped one.
struct Counter : VmpWeakTimerProtocol {
  int fired = 0;
  void fire() override { ++fired; }
};

// Runs the main loop on the test thread under a manual clock, so ticks come only when a test
// advances time. The clock is declared before the scope that installs it, and both exist before
// SetUp() runs.
class VmpWeakTimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::main().bind_to_current_thread();
    // Drains work left on the shared main loop before the test schedules its own.
    RunLoop::main().run_until_idle();
  }
  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
};

TEST_F(VmpWeakTimerTest, RepeatsForALiveTargetAndStopsWhenItGoes) {
  auto target = std::make_shared<Counter>();
  std::weak_ptr<VmpWeakTimer> weak =
      VmpWeakTimer::scheduledTimerWithTimeInterval(1.0, target, pf::Value("info"), true); // caller keeps no reference
  m_clock->advance_seconds(3.5);
  // Ticks fall due at 1, 2 and 3 s; the fourth would come at 4 s, past the 3.5 s reached.
  EXPECT_EQ(target->fired, 3);
  ASSERT_FALSE(weak.expired()); // the platform timer holds it
  EXPECT_EQ(weak.lock()->userInfo(), pf::Value("info"));

  target.reset();
  m_clock->advance_seconds(1.0); // this tick finds the target gone and invalidates
  // Moving from 3.5 to 4.5 s passes the tick at 4 s. Its invalidation drops the handler, which
  // held the last reference to the timer object.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(m_clock->pending(), 0u);
}

TEST_F(VmpWeakTimerTest, OneShotAndInvalidate) {
  auto target = std::make_shared<Counter>();
  auto once = VmpWeakTimer::scheduledTimerWithTimeInterval(2.0, target, {}, false);
  auto stopped = VmpWeakTimer::scheduledTimerWithTimeInterval(1.0, target, {}, true);
  stopped->invalidate();
  EXPECT_FALSE(stopped->isValid());
  // `target` itself is still alive here; the null comes from invalidate() dropping the weak
  // reference.
  EXPECT_EQ(stopped->target(), nullptr);
  m_clock->advance_seconds(10.0);
  // Only the one-shot's tick at 2 s counts; the stopped timer would have added one for each
  // second.
  EXPECT_EQ(target->fired, 1);
  EXPECT_FALSE(once->isValid());
}

TEST_F(VmpWeakTimerTest, DoesNotKeepItsTargetAlive) {
  auto target = std::make_shared<Counter>();
  std::weak_ptr<Counter> watch = target;
  auto timer = VmpWeakTimer::scheduledTimerWithTimeInterval(1.0, target, {}, true);
  target.reset();
  // `timer` is still held here, so this shows that neither it nor the platform timer owns the
  // target.
  EXPECT_TRUE(watch.expired());
  m_clock->advance_seconds(1.0);
  EXPECT_FALSE(timer->isValid());
}

// Allows for fractions read as float: 0.1 becomes about 0.1000000015, which puts an edge of a
// 100-wide frame near 10.00000015.
void expect_near(const VmpRect& a, const VmpRect& b) {
  EXPECT_NEAR(a.origin.x, b.origin.x, 1e-5);
  EXPECT_NEAR(a.origin.y, b.origin.y, 1e-5);
  EXPECT_NEAR(a.size.width, b.size.width, 1e-5);
  EXPECT_NEAR(a.size.height, b.size.height, 1e-5);
}

TEST(VmpSmallUtilitiesTest, AdClickArea) {
  // The origin is away from zero so that a result with the origin added would fail. The first case
  // gives corners (10, 10) and (50, 50), hence a size of 40 by 40.
  const VmpRect frame{{300, 400}, {100, 50}};
  // The fractions are single precision: equal within their rounding.
  expect_near(VmpUtility_AdvtClickArea::calculateByFrame(frame, "0.1,0.2,0.5,1"), VmpRect{{10, 10}, {40, 40}});
  EXPECT_EQ(VmpUtility_AdvtClickArea::calculateByFrame(frame, "0.1,0.2,0.5"), VmpRect{});
  // Empty text still yields one part, which is fewer than four.
  EXPECT_EQ(VmpUtility_AdvtClickArea::calculateByFrame(frame, ""), VmpRect{});
  // The unreadable part counts as 0, and 0 and 1 are exact in single precision, so an exact
  // comparison holds.
  EXPECT_EQ(VmpUtility_AdvtClickArea::calculateByFrame(frame, "x,0,1,1"), (VmpRect{{0, 0}, {100, 50}}));
}


TEST(VmpSmallUtilitiesTest, UpgradeFile) {
  // Must come before any path is asked for, since it moves the application home to a temporary
  // directory.
  vmp_test::TempHome home;
  EXPECT_EQ(VMUtility_Upgrade::upgradeFilePath(), home.file("app/Documents/UpgradeDate"));
  // Nothing has been written yet: deleting a missing file counts as success.
  EXPECT_TRUE(VMUtility_Upgrade::deleteUpgradeFile());
  vmp_test::write_file(VMUtility_Upgrade::upgradeFilePath(), "x");
  EXPECT_TRUE(VMUtility_Upgrade::deleteUpgradeFile());
  EXPECT_FALSE(std::filesystem::exists(VMUtility_Upgrade::upgradeFilePath()));
}

} // namespace small_utilities_test
