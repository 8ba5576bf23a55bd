// The player's volume and brightness controls: the setting dialog's sliders
// and mute button, the touch layer's volume drag, the full-screen panel's
// setting and route buttons, and the small widgets they are built from.

#include "app/UI/Player/VmpSettingView.h"

#include "app/UI/Player/VmpPlayerPanels.h"
#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/UI/Player/VmpPlayerTouchControl.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/MainScreen.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace pui = platform::ui;
namespace pf = platform::foundation;
using platform::media::AudioOutput;

class VolumeControls : public testing::Test {
protected:
  VolumeControls() {
    AudioOutput::shared().reset();
    pui::MainScreen::main().reset();
    VmpMediaVolumeSlider::savedVolume() = 0;
    platform::runloop::RunLoop::main().bind_to_current_thread();
    platform::runloop::RunLoop::main().run_until_idle();
    m_window->set_hidden(false);
  }
  ~VolumeControls() override {
    AudioOutput::shared().reset();
    pui::MainScreen::main().reset();
    platform::media::AudioSession::shared().reset();
  }
  // A thumb of a vertical slider dragged by `dy` points on the screen (up is negative).
  void dragThumb(VmpSlider& slider, double dy) {
    const pui::Point thumb = slider.convert_point_to(slider.thumbCenter(), m_window.get());
    m_window->drag(thumb, {thumb.x, thumb.y + dy}, 8);
  }

  void advance(double seconds) {
    m_clock->advance_seconds(seconds);
    platform::runloop::RunLoop::main().run_until_idle();
  }

  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
  std::shared_ptr<pui::Window> m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
  int m_manualChanges = 0;
  pf::Observation m_manual = pf::NotificationCenter::default_center().observe(
      VmpPlayerPanelView::kVolumeManualChanged, [this](const pf::Notification&) { ++m_manualChanges; });
};

// The sliders grow upwards, follow changes made elsewhere, and every change
// by the finger says so; the mute button gives back what it took, at least 1/16.
TEST_F(VolumeControls, SettingDialogMovesVolumeAndBrightnessAndMutes) {
  AudioOutput::shared().set_volume(0.5f);
  auto dialog = VmpSettingView::make();
  dialog->set_frame({400, 100, 160, 220});
  m_window->add_subview(dialog);
  auto volume = dialog->volumeSlider();
  auto light = dialog->lightSlider();
  EXPECT_DOUBLE_EQ(volume->sliderView()->value(), 0.5);
  EXPECT_DOUBLE_EQ(light->sliderView()->value(), 0.5);

  dragThumb(*volume->sliderView(), -40);
  EXPECT_GT(AudioOutput::shared().volume(), 0.6f) << "dragging up raises the volume";
  EXPECT_FLOAT_EQ(AudioOutput::shared().volume(), float(volume->sliderView()->value()));
  dragThumb(*light->sliderView(), 60);
  EXPECT_LT(pui::MainScreen::main().brightness(), 0.3f) << "dragging down dims the screen";
  EXPECT_GT(m_manualChanges, 4);

  // Changes made elsewhere move the sliders (once the finger has been off for 0.5 s).
  advance(0.6);
  AudioOutput::shared().set_volume(0.25f);
  EXPECT_DOUBLE_EQ(volume->sliderView()->value(), 0.25);
  pui::MainScreen::main().set_brightness(0.8f);
  EXPECT_FLOAT_EQ(float(light->sliderView()->value()), 0.8f);

  const int before = m_manualChanges;
  volume->soundBtnClicked();
  EXPECT_FLOAT_EQ(AudioOutput::shared().volume(), 0.0f);
  EXPECT_EQ(volume->soundBtn()->image(pui::ControlState::kNormal), VmpPlayerPictures::named("pui_setting_nosoundbtn.png"));
  volume->soundBtnClicked();
  EXPECT_FLOAT_EQ(AudioOutput::shared().volume(), 0.25f);
  EXPECT_EQ(volume->soundBtn()->image(pui::ControlState::kNormal), VmpPlayerPictures::named("pui_setting_soundbtn.png"));
  AudioOutput::shared().set_volume(0.01f);
  volume->soundBtnClicked();
  volume->soundBtnClicked();
  EXPECT_FLOAT_EQ(AudioOutput::shared().volume(), 0.0625f);
  EXPECT_GT(m_manualChanges, before);
}

// A vertical drag over the video: half the layer's height upwards takes the
// volume from nothing to full; downwards it never goes below nothing.
TEST_F(VolumeControls, TouchLayerVerticalDragChangesTheVolume) {
  auto layer = VmpPlayerTouchControl::make({0, 0, 1024, 768});
  m_window->add_subview(layer);
  AudioOutput::shared().set_volume(0.0f);
  m_window->drag({500, 600}, {500, 600 - 384}, 20);
  EXPECT_NEAR(AudioOutput::shared().volume(), 1.0, 0.02);
  advance(0.2); // the next drag's recogniser comes 0.1 s after a drag ends
  m_window->drag({500, 100}, {500, 700}, 20);
  EXPECT_FLOAT_EQ(AudioOutput::shared().volume(), 0.0f);
}

// The full-screen panel's setting button opens the dialog under itself,
// inside the screen; the route button shows its disabled picture while this
// device is the only output; the favourite button keeps a picture while
// disabled; the download button is hidden in review mode only.
TEST_F(VolumeControls, FullScreenPanelSettingRouteAndDownloadButtons) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("volume_controls_defaults_" + std::to_string(::getpid()) + ".plist"))
                               .string();
  pf::UserDefaults defaults(path);
  VmpAppStores::useDefaults(&defaults);
  for (bool review : {true, false}) {
    SCOPED_TRACE(review);
    defaults.set(VmpAppAuditService::publishStatusKey(), !review);
    VmpAppAuditService::releaseInstance();
    auto panel = VmpPlayerBigPanelView::make({0, 0, 1024, 768}, 0);
    m_window->add_subview(panel);
    EXPECT_EQ(panel->downloadBtn->hidden(), review);

    ASSERT_TRUE(panel->settingView->hidden());
    panel->settingBtn->send_actions(pui::ControlEvent::kTouchUpInside);
    EXPECT_FALSE(panel->settingView->hidden());
    EXPECT_TRUE(panel->settingBtn->selected());
    const pui::Rect button = panel->settingBtn->convert_rect_to(panel->settingBtn->bounds(), panel.get());
    const pui::Rect dialog = panel->settingView->frame();
    EXPECT_EQ(dialog.origin.y, button.origin.y + button.size.height + 2);
    EXPECT_LE(dialog.origin.x + dialog.size.width, 1024 - 2);
    panel->settingBtn->send_actions(pui::ControlEvent::kTouchUpInside);
    EXPECT_TRUE(panel->settingView->hidden());

    const auto& route = panel->volumeView->route_button();
    EXPECT_FALSE(route->enabled());
    EXPECT_EQ(route->image(route->state()), VmpPlayerPictures::named("pui_airplaybtn_disable.png"));
    platform::media::AudioSession::shared().set_other_output_routes({"客厅电视"});
    EXPECT_EQ(route->image(route->state()), VmpPlayerPictures::named("pui_airplaybtn.png"));
    platform::media::AudioSession::shared().set_other_output_routes({});

    panel->collectionBtn->set_enabled(false);
    EXPECT_EQ(panel->collectionBtn->image(panel->collectionBtn->state()),
              VmpPlayerPictures::named("pui_collectionbtn.png"));
    panel->remove_from_superview();
  }
  VmpAppAuditService::releaseInstance();
  VmpAppStores::useDefaults(nullptr);
  std::filesystem::remove(path);
}

// The loading line: an orange bar with the light picture under the mask
// picture; the light sweeps across in 2 s, and a return to the foreground
// restarts a sweep that the background stopped.
TEST_F(VolumeControls, LoadingLineSweepsAndRestartsInTheForeground) {
  auto line = VmpLineAnimationView::make({0, 0, 500, 2});
  m_window->add_subview(line);
  EXPECT_EQ(line->lightLayer()->image(), VmpPlayerPictures::named("pui_animation_light.png"));
  ASSERT_NE(line->lightLayer()->image(), nullptr);
  line->startAnimation();
  EXPECT_TRUE(line->isAnimating());
  line->set_hidden(true); // what the background leaves: the sweep ends at its next round
  advance(2.1);
  EXPECT_FALSE(line->isAnimating());
  line->set_hidden(false);
  pf::NotificationCenter::default_center().post(pf::Application::kWillEnterForegroundNotification);
  EXPECT_TRUE(line->isAnimating());
  advance(1.0);
  EXPECT_GT(line->lightLayer()->presentation().center.x, -250) << "the light has moved in";
}

// Pictures drawn at an item's size keep a one-point edge and a thin fill,
// as a picture stretched by its caps does (the local episode panel's rows).
TEST(PlayerPictures, DrawnAtAnotherSizeKeepsItsEdge) {
  const auto row = VmpPlayerPictures::drawnAt("episode_movie", 293, 69);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->width(), 293);
  EXPECT_EQ(row->height(), 69);
  EXPECT_EQ(VmpPlayerPictures::drawnAt("episode_movie", 293, 69), row) << "drawn once a size";
  const int edge = row->pixel(0, 34).a, middle = row->pixel(146, 34).a, inside = row->pixel(2, 34).a;
  EXPECT_GT(edge, middle);
  EXPECT_EQ(inside, middle) << "the edge is one point wide at any size";
  EXPECT_EQ(VmpPlayerPictures::drawnAt("episode_movie", 0, 0), VmpPlayerPictures::named("episode_movie.png"));
  EXPECT_EQ(VmpPlayerPictures::drawnAt("no_such_picture", 10, 10), nullptr);
}

} // namespace
