// The system's volume indicator and the display's brightness, as the person
// in front of the stand-in's screen sees them, on the manual clock.
#include "platform/device/VolumeIndicator.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/device/Screen.h"
#include "platform/device/Touches.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainScreen.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace platform::device {
namespace {

// Setup runs on a manual clock, so the indicator's time passes only when a test advances it. The
// output and the indicator are process-wide, so both are put back before and after each test;
// otherwise a volume or a showing indicator would carry over to the next one.
class VolumeIndicatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    media::AudioOutput::shared().reset();
    // The output's reset() posts nothing, so the indicator needs its own. This call to shared()
    // also makes sure it is watching before a test changes the volume.
    VolumeIndicator::shared().reset();
    m_window->set_hidden(false);
    // White, so that the dark square stands out in the pixel checks.
    m_window->set_background_color(ui::Color::white());
    // Under the middle of the screen, where the indicator is drawn.
    m_button->add_action(ui::ControlEvent::kTouchUpInside, [this](ui::Control&) { ++m_taps; });
    m_window->add_subview(m_button);
  }
  void TearDown() override {
    media::AudioOutput::shared().reset();
    VolumeIndicator::shared().reset();
  }

  ui::Point middle() const {
    const ui::Size s = Screen::size();
    return {s.width / 2, s.height / 2};
  }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  // Must stay below m_clock: members are initialised in order of declaration, and this one is
  // built from it.
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<ui::Window> m_window = ui::Window::make();
  // Spans 312 to 712 across and 184 to 584 down, centre (512, 384); middle() has to fall inside it
  // for the tap to count.
  std::shared_ptr<ui::Button> m_button =
      std::make_shared<ui::Button>(ui::Rect{312, 184, 400, 400}, "");
  int m_taps = 0;
};

TEST_F(VolumeIndicatorTest, AVolumeChangeShowsTheLevelBrieflyOverEverythingAndTakesNoTouch) {
  const ui::Image before = Screen::render();
  // The notification is posted on this thread before set_volume() returns, so the checks below
  // need no turn of the run loop. The value must differ from the default 0.5, or nothing is
  // posted.
  media::AudioOutput::shared().set_volume(0.75f);
  EXPECT_EQ(VolumeIndicator::shared().opacity(), 1);
  EXPECT_FLOAT_EQ(VolumeIndicator::shared().level(), 0.75f);
  const ui::Image shown = Screen::render();
  const ui::Rect f = VolumeIndicator::frame_on(Screen::size());
  EXPECT_LT(shown.pixel(int(f.origin.x + 10), int(f.origin.y + 60)).r, 80) << "a dark square";
  // The marks: 12 of 16 lit at 0.75, the last ones dim.
  const int markY = int(f.origin.y + f.size.height - 29); // the marks' row
  // With a side of 160 and 16 points left free at either end, 16 marks get 8 points each: x + 17
  // falls in the first mark and x + 142 in the last.
  const auto lit = shown.pixel(int(f.origin.x + 16 + 1), markY);
  const auto dim = shown.pixel(int(f.origin.x + f.size.width - 16 - 2), markY);
  EXPECT_GT(lit.r, 200);
  EXPECT_LT(dim.r, 150);
  EXPECT_EQ(shown.pixel(5, 5), before.pixel(5, 5)) << "only the middle of the screen";

  // It is the system's: a tap on it reaches the application's button.
  Touches::shared().tap(middle());
  EXPECT_EQ(m_taps, 1);

  // Shown for a second, then fading out over half a second.
  m_clock->advance_seconds(VolumeIndicator::kShownSeconds - 0.01);
  EXPECT_EQ(VolumeIndicator::shared().opacity(), 1);
  m_clock->advance_seconds(0.01 + VolumeIndicator::kFadeSeconds / 2);
  EXPECT_NEAR(VolumeIndicator::shared().opacity(), 0.5, 1e-6);
  m_clock->advance_seconds(VolumeIndicator::kFadeSeconds / 2);
  EXPECT_EQ(VolumeIndicator::shared().opacity(), 0);
  EXPECT_TRUE(Screen::render() == before) << "gone without a trace";

  // Each change shows it again for a full second, with the new level.
  media::AudioOutput::shared().set_volume(0.0f);
  m_clock->advance_seconds(0.5);
  media::AudioOutput::shared().set_volume(0.25f);
  // This is 1.4 s after the first change but 0.9 s after the second. Timed from the first, the
  // opacity would already be down to 0.2.
  m_clock->advance_seconds(0.9);
  EXPECT_EQ(VolumeIndicator::shared().opacity(), 1);
  EXPECT_FLOAT_EQ(VolumeIndicator::shared().level(), 0.25f);
}

TEST_F(VolumeIndicatorTest, TheSameVolumeAgainShowsNothing) {
  // SetUp() has already restored this volume, so set_volume() returns before it posts.
  media::AudioOutput::shared().set_volume(media::AudioOutput::kDefaultVolume);
  EXPECT_EQ(VolumeIndicator::shared().opacity(), 0);
}

TEST(ScreenLight, TheDefaultBrightnessShowsThePictureAsDrawnOthersDimOrLiftIt) {
  const struct {
    float brightness;
    double light;
  } cases[] = {{ui::MainScreen::kDefaultBrightness, 1.0},
               {0.0f, Screen::kDimmestLight},
               {0.25f, (1 + Screen::kDimmestLight) / 2},
               {0.02f, Screen::kDimmestLight + (1 - Screen::kDimmestLight) * 0.04},
               {1.0f, Screen::kBrightestLight},
               {-3.0f, Screen::kDimmestLight},
               {7.0f, Screen::kBrightestLight}};
  // The cases lie on a straight line from kDimmestLight at 0 to 1.0 at the default: 0.25 is
  // halfway, and 0.02 is 0.02 / 0.5 = 0.04 of the way. Values beyond either end take the light of
  // that end.
  for (const auto& c : cases)
    EXPECT_NEAR(Screen::light_for_brightness(c.brightness), c.light, 1e-6) << c.brightness;

  ui::Image picture =
      ui::Image::filled(4, 2, ui::Color::rgba(200 / 255.0, 100 / 255.0, 40 / 255.0));
  picture.set_pixel(3, 1, ui::Rgba8{0, 0, 0, 0});
  // apply_light() changes the picture in place, so a copy is kept to compare with and to start
  // again from.
  const ui::Image drawn = picture;
  Screen::apply_light(picture, 1.0);
  EXPECT_TRUE(picture == drawn);
  Screen::apply_light(picture, 0.5);
  EXPECT_EQ(picture.pixel(0, 0), (ui::Rgba8{100, 50, 20, 255}));
  EXPECT_EQ(picture.pixel(3, 1), (ui::Rgba8{0, 0, 0, 0})) << "transparent stays transparent";
  picture = drawn;
  // 200 * 1.5 = 300 is held at 255, while 100 and 40 become 150 and 60; alpha is not scaled.
  Screen::apply_light(picture, 1.5);
  EXPECT_EQ(picture.pixel(0, 0), (ui::Rgba8{255, 150, 60, 255})) << "a channel stops at full";
}

} // namespace
} // namespace platform::device
