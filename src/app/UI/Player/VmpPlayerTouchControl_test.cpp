// The gesture layer over the video, driven through a window's touches as a
// person's fingers come: what reaches its delegate for pinches and seek
// drags.

#include "app/UI/Player/VmpPlayerTouchControl.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace touch_control_test {

namespace pui = platform::ui;
using Calls = std::vector<std::string>;

class Recorder : public VmpPlayerTouchControlDelegate {
public:
  void touchControlSingleTaped() override { calls.push_back("tap"); }
  void touchControlDoubleTaped() override { calls.push_back("double"); }
  void touchControlPinchedOpen() override { calls.push_back("open"); }
  void touchControlPinchedClose() override { calls.push_back("close"); }
  void touchPlaybackProgressChanged(double) override { calls.push_back("progress"); }
  void touchPlayBackSeek(double) override { calls.push_back("seek"); }
  Calls calls;
};

// A full-screen layer in a shown window, in the seeking stage.
class TouchControl : public testing::Test {
protected:
  TouchControl() {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    platform::runloop::RunLoop::main().run_until_idle();
    m_window->set_hidden(false);
    m_window->add_subview(m_layer);
    m_layer->setDelegate(m_recorder);
    m_layer->setUIStage(3);
  }

  // The layer's recognisers come back 0.1 s after a pinch or a drag.
  void settle() {
    m_clock->advance_seconds(0.2);
    platform::runloop::RunLoop::main().run_until_idle();
  }

  Calls take() { return std::exchange(m_recorder->calls, {}); }

  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
  std::shared_ptr<pui::Window> m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
  std::shared_ptr<VmpPlayerTouchControl> m_layer = VmpPlayerTouchControl::make({0, 0, 1024, 768});
  std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

// Two fingers around the centre, closing or opening, whether they land
// together or one after the other and whatever the size of each step: one
// pinch event of the right way, and never a seek box or a seek (the pan used
// to take both fingers and report their centroid as a seek drag).
TEST_F(TouchControl, TwoFingersArePinchOnlyWhateverTheirSteps) {
  struct Case {
    const char* name;
    double from, to; // half the distance between the fingers
    int steps;
    bool together; // the second finger lands before the first one moves
  };
  const Case cases[] = {
      {"closing in large steps", 125, 20, 4, true},
      {"closing in small steps", 125, 20, 30, true},
      {"opening in large steps", 20, 125, 4, true},
      {"opening after a still first finger", 20, 125, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double cx = 512, cy = 384;
    m_window->touch_down(1, {cx - c.from, cy});
    if (!c.together) settle();
    m_window->touch_down(2, {cx + c.from, cy});
    for (int i = 1; i <= c.steps; ++i) {
      const double half = c.from + (c.to - c.from) * i / c.steps;
      m_window->touch_move(1, {cx - half, cy});
      m_window->touch_move(2, {cx + half, cy});
    }
    m_window->touch_up(2, {cx + c.to, cy});
    m_window->touch_up(1, {cx - c.to, cy});
    EXPECT_EQ(take(), Calls{c.to < c.from ? "close" : "open"});
    settle();
  }
  // One finger still seeks afterwards.
  m_window->drag({300, 400}, {500, 400}, 10);
  const Calls calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "seek");
}

// A seek drag stops when both seek directions go off mid-drag (a play that
// starts preparing clears them): no more progress and no seek at the lift;
// the next drag with them on seeks again.
TEST_F(TouchControl, SeekFlagsClearedMidDragStopTheSeek) {
  m_window->touch_down(0, {300, 400});
  for (int x = 320; x <= 400; x += 20) m_window->touch_move(0, {double(x), 400});
  EXPECT_EQ(take(), Calls(5, "progress"));
  m_layer->enableLeftSwipe = m_layer->enableRightSwipe = false;
  for (int x = 420; x <= 500; x += 20) m_window->touch_move(0, {double(x), 400});
  m_window->touch_up(0, {500, 400});
  EXPECT_EQ(take(), Calls{});

  settle();
  m_layer->enableLeftSwipe = m_layer->enableRightSwipe = true;
  m_window->drag({300, 400}, {500, 400}, 10);
  const Calls calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "seek");
}

} // namespace touch_control_test
