// Share links the scanner accepts and what they name, QR codes read from
// camera frames of a real qrencode-made picture, and the page's answer to
// a read code: the read sound with the network up, and an alert (after
// which scanning resumes) for a code of the site that names nothing.

#include "app/UI/Scan/VMScanViewController.h"
#include "app/UI/Scan/VmpQRImageDecoder.h"
#include "app/UI/Scan/VmpScanLink.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::array<std::string, 3> kPrefixes = {"http://m.example", "http://www.example",
                                              "http://v.ex"};

TEST(ScanLink, WhatAnAddressNames) {
  struct Case {
    std::string text;
    std::optional<VmpScanTarget> target;
  };
  const std::vector<Case> cases = {
      {"http://m.example/play?mid=123&pos=5", VmpScanTarget{"123", "", "5"}},
      {"http://www.example/v?vid=77", VmpScanTarget{"", "77", ""}},
      {"http://m.example/p?mid=1&pos=%31", VmpScanTarget{"1", "", "1"}},
      {"http://v.ex/show/m-123.e-4/", VmpScanTarget{"123", "", "4"}},
      {"http://v.ex/show/123", VmpScanTarget{"123", "", ""}},
      // An old link whose path names nothing keeps what its query names.
      {"http://v.ex/show/abc?mid=9", VmpScanTarget{"9", "", ""}},
      {"http://www.example/", VmpScanTarget{"", "", ""}},
      {"HTTP://m.example/play?mid=1", std::nullopt},
      {"https://m.example/play?mid=1", std::nullopt},
      {"http://elsewhere/play?mid=1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = VmpParseScanLink(c.text, kPrefixes);
    ASSERT_EQ(got.has_value(), c.target.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->mediaId, c.target->mediaId) << c.text;
    EXPECT_EQ(got->videoId, c.target->videoId) << c.text;
    EXPECT_EQ(got->position, c.target->position) << c.text;
  }
}

TEST(ScanDecoder, ReadsAQrencodePictureAndNothingFromAPlainOne) {
  vmp_test::TempHome home;
  const std::string png = home.file("code.png");
  const std::string text = "http://m.example/play?mid=1001&pos=2";
  const std::string command = "qrencode -s 6 -m 4 -o '" + png + "' '" + text + "'";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "qrencode is missing (scripts/setup installs it)";
  auto& camera = platform::camera::CaptureDevice::default_video_device();
  ASSERT_TRUE(camera.show_picture(png));
  auto frame = camera.current_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(VmpDecodeQRCode(*frame), std::optional<std::string>(text));
  camera.show_image(platform::ui::Image::filled(200, 200, platform::ui::Color::white()));
  EXPECT_EQ(VmpDecodeQRCode(*camera.current_frame()), std::nullopt);
  platform::camera::Frame broken = *camera.current_frame();
  broken.bgra.resize(10); // shorter than its rows say
  EXPECT_EQ(VmpDecodeQRCode(broken), std::nullopt);
  camera.show_nothing();
  EXPECT_FALSE(camera.current_frame());
}

class ScanPageTest : public WidgetsTest {
protected:
  ScanPageTest() {
    auto& s = VmpScreenServices::shared();
    s.isNetAvailable = [this] { return m_net; };
    s.playSystemSound = [this](int id) { m_sounds.push_back(id); };
    s.request = [this](std::uint64_t key, std::optional<platform::foundation::Dictionary>,
                       std::optional<platform::foundation::Dictionary>,
                       VmpScreenServices::Completion) { m_keys.push_back(key); };
  }
  ~ScanPageTest() override { VmpScreenServices::reset(); }
  bool m_net = true;
  std::vector<int> m_sounds;
  std::vector<std::uint64_t> m_keys;
};

// A site address naming neither id stops scanning and shows nothing; a
// foreign code is told and scanning resumes after the alert's button.
TEST_F(ScanPageTest, ASiteCodeNamingNothingStopsScanningAndShowsNothing) {
  auto page = std::make_shared<VMScanViewController>();
  rootView().add_subview(page->view());
  page->onCodeRead(VmpScanPrefixes()[0] + "/about.html");
  EXPECT_EQ(m_sounds, (std::vector<int>{VMScanViewController::kReadSound}));
  EXPECT_TRUE(m_keys.empty());
  EXPECT_FALSE(page->alert());
  advance(5);
  pump();
  EXPECT_TRUE(page->isParsingInfo()) << "scanning stays stopped";
  auto other = std::make_shared<VMScanViewController>();
  rootView().add_subview(other->view());
  other->onCodeRead("http://elsewhere.invalid/play?mid=1001");
  ASSERT_TRUE(other->alert());
  EXPECT_EQ(other->alert()->message(), VMScanViewController::kNotOurs);
  other->alert()->pressButtonAtIndex(0);
  advance(0.6);
  pump();
  EXPECT_FALSE(other->isParsingInfo()) << "scanning resumed";
  page = other;
  // The shade below the viewfinder: from 300 down, 420 high.
  int below = 0;
  for (const auto& v : page->view()->subviews()) {
    below += v->frame() == platform::ui::Rect{0, 300, 1024, 420};
    EXPECT_NE(v->frame(), (platform::ui::Rect{0, 300, 1024, 468}));
  }
  EXPECT_EQ(below, 1);
  // Without network: no sound, nothing asked.
  m_net = false;
  const auto sounds = m_sounds.size();
  page->onCodeRead(VmpScanPrefixes()[0] + "/play?mid=1001");
  EXPECT_EQ(m_sounds.size(), sounds);
  EXPECT_TRUE(m_keys.empty());
}

// The title bar: built first yet drawn over the camera, 772 by 67 on its
// picture, the title in "HelveticaNeue" 20 with a white shadow, and the
// back button drawn from its pictures.
TEST_F(ScanPageTest, TheTitleBarIsThePictureBarOverTheCamera) {
  auto page = std::make_shared<VMScanViewController>();
  rootView().add_subview(page->view());
  auto bar = page->view()->view_with_identifier("scanNavigationBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->frame(), (platform::ui::Rect{0, 0, 772, 67}));
  EXPECT_EQ(page->view()->subviews().back(), bar) << "nothing is drawn over the bar";
  // The corner marks are drawn over the scan line.
  const auto& views = page->view()->subviews();
  const auto at = [&](const char* name) {
    return std::find(views.begin(), views.end(), page->view()->view_with_identifier(name)) -
           views.begin();
  };
  EXPECT_LT(at("scanline"), at("scanCorners"));
  auto background = std::dynamic_pointer_cast<platform::ui::ImageView>(
      bar->view_with_identifier("titleBackGround"));
  ASSERT_NE(background, nullptr);
  EXPECT_NE(background->image(), nullptr);
  auto title =
      std::dynamic_pointer_cast<platform::ui::Label>(bar->view_with_identifier("centerTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font(), platform::ui::Font("HelveticaNeue", 20));
  EXPECT_NE(bar->view_with_identifier("centerTitleShadow"), nullptr);
  auto back = std::dynamic_pointer_cast<platform::ui::Button>(bar->view_with_identifier("back"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->image(platform::ui::ControlState::kNormal), VmpImageNamed("navigationBackView_"));
  EXPECT_EQ(back->image(platform::ui::ControlState::kHighlighted),
            VmpImageNamed("navigationBackViewPress_"));
}

// What the camera sees fills the view under the overlay, proportions kept,
// so a person can line a code up in the viewfinder; a new picture replaces
// it, and the frames of one picture are not converted again.
TEST_F(ScanPageTest, ThePreviewShowsWhatTheCameraSees) {
  auto page = std::make_shared<VMScanViewController>();
  rootView().add_subview(page->view());
  auto preview = std::dynamic_pointer_cast<platform::ui::ImageView>(
      page->view()->view_with_identifier("cameraPreview"));
  ASSERT_NE(preview, nullptr) << "the camera's picture is drawn by a picture view";
  EXPECT_EQ(preview->frame(), page->view()->bounds());
  EXPECT_EQ(preview->content_mode(), platform::ui::ContentMode::kScaleAspectFill);
  EXPECT_EQ(page->view()->subviews().front(), preview) << "under the overlay";
  EXPECT_EQ(preview->image(), nullptr);

  auto& camera = platform::camera::CaptureDevice::default_video_device();
  platform::ui::Image seen = platform::ui::Image::filled(40, 30, platform::ui::Color::white());
  seen.set_pixel(3, 2, {10, 200, 30, 255});
  camera.show_image(seen);
  page->showInPreview(*camera.current_frame());
  pump();
  ASSERT_NE(preview->image(), nullptr);
  EXPECT_EQ(*preview->image(), seen);
  const auto shown = preview->image();
  page->showInPreview(*camera.current_frame());
  pump();
  EXPECT_EQ(preview->image(), shown) << "the same picture is not converted again";

  camera.show_image(platform::ui::Image::filled(8, 6, platform::ui::Color::black()));
  page->showInPreview(*camera.current_frame());
  pump();
  ASSERT_NE(preview->image(), nullptr);
  EXPECT_EQ(preview->image()->width(), 8);
  // A frame shorter than its rows say is not shown.
  camera.show_image(seen);
  auto broken = *camera.current_frame();
  broken.bgra.resize(10);
  page->showInPreview(broken);
  pump();
  EXPECT_EQ(preview->image()->width(), 8);
  camera.show_nothing();
}

} // namespace
