// The settings list's rows by review mode and login state.

#include "app/UI/PersonCenter/VMSettingViewController.h"

#include "app/UI/PersonCenter/VMSwitchControl.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "platform/ui/Renderer.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using R = VMSettingRow;

TEST(VMSettingRows, SectionsByModeAndLogin) {
  struct Case {
    bool audit, loggedIn;
    std::vector<std::vector<R>> sections;
  } cases[] = {
      {false, true,
       {{R::kInWWANDownLoad, R::kDownloadInBack, R::kMaxDownloadNum}, {R::kClearImageCaches},
        {R::kFeedBack, R::kRate, R::kAbout}, {R::kQuitLogin}}},
      {false, false,
       {{R::kInWWANDownLoad, R::kDownloadInBack, R::kMaxDownloadNum}, {R::kClearImageCaches},
        {R::kFeedBack, R::kRate, R::kAbout}, {}}},
      {true, true, {{R::kClearImageCaches}, {R::kFeedBack, R::kRate, R::kAbout}, {R::kQuitLogin}, {}}},
      {true, false, {{R::kClearImageCaches}, {R::kFeedBack, R::kRate, R::kAbout}, {}, {}}},
  };
  for (const auto& c : cases) {
    for (int s = 0; s < 4; ++s) {
      std::vector<R> got;
      for (int r = 0; r < VMSettingRowCount(s, c.audit, c.loggedIn); ++r)
        got.push_back(VMSettingRowAt(s, r, c.audit, c.loggedIn));
      EXPECT_EQ(got, c.sections[s]) << "audit " << c.audit << " login " << c.loggedIn << " section " << s;
    }
    EXPECT_EQ(VMSettingRowAt(0, 9, c.audit, c.loggedIn), R::kNone);
  }
}

// The settings' switches are drawn as a tablet's: a rounded track whose
// corners show what lies behind, and a round knob at the side it is set to.
TEST(VMSettingSwitch, RoundTrackAndKnobBySide) {
  const auto near = [](pui::Rgba8 a, pui::Rgba8 b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };
  const auto orange = pui::Rgba8::from(vmuc::kOrange);
  for (const bool on : {true, false}) {
    VMSwitchControl sw(pui::Rect{0, 0, 51, 31});
    sw.set_on(on);
    const auto img = pui::Renderer::render(sw, pui::Color::white());
    const auto track = on ? orange : pui::Rgba8::from(pui::Color::white(0.85));
    EXPECT_PRED2(near, img.pixel(1, 1), pui::Rgba8::from(pui::Color::white())) << on;   // a round corner
    EXPECT_PRED2(near, img.pixel(49, 29), pui::Rgba8::from(pui::Color::white())) << on;
    EXPECT_PRED2(near, img.pixel(25, 2), track) << on;                                  // the track's middle
    const int knob = on ? 35 : 15, other = on ? 8 : 43;
    EXPECT_PRED2(near, img.pixel(knob, 15), pui::Rgba8::from(pui::Color::white())) << on;
    EXPECT_PRED2(near, img.pixel(other, 15), track) << on;
    EXPECT_PRED2(near, img.pixel(on ? 22 : 29, 3), track) << on; // the knob is round: its corner shows the track
  }
}

} // namespace
