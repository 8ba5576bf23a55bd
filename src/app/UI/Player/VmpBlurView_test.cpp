// The blurred backgrounds of the player's panels: which devices blur, and
// the views each operation makes, drawn over sharp stripes.
#include "app/UI/Player/VmpPlayerSmallWidgets.h"

#include "app/UI/Player/VmpPlayerIndicators.h"
#include "app/UI/Player/VmpPlayerPanels.h"
#include "app/UI/Player/VmpSettingView.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/Device.h"
#include "platform/ui/BlurView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace pui = platform::ui;
namespace pf = platform::foundation;

class BlurTest : public testing::Test {
protected:
  ~BlurTest() override { use(m_machine, m_version); }
  static void use(const std::string& machine, const std::string& version) {
    pf::Device::current().set_machine(machine);
    pf::Device::current().set_system_version(version);
    VmpUtilityTestAccess::forgetSystemInfo();
    VmpBlurView::forgetCachedAnswer();
  }
  const std::string m_machine = pf::Device::current().machine();
  const std::string m_version = pf::Device::current().system_version();
};

TEST_F(BlurTest, NeedBlurOnAnIPadOfModelThreeFourOrLaterWithSystemSeven) {
  const std::vector<std::tuple<const char*, const char*, bool>> cases = {
      {"iPad2,5", "8.4", false}, {"iPad3,3", "8.4", false}, {"iPad3,4", "8.4", true},
      {"iPad4,1", "7.0", true},  {"iPad4,1", "6.1", false}, {"iPhone6,1", "8.4", false},
      {"x86_64", "8.4", false}};
  for (const auto& [machine, version, blur] : cases) {
    use(machine, version);
    EXPECT_EQ(VmpBlurView::needBlur(), blur) << machine << " " << version;
  }
  // Worked out once: a later change of device is not seen.
  use("iPad4,1", "8.4");
  ASSERT_TRUE(VmpBlurView::needBlur());
  pf::Device::current().set_machine("iPad2,5");
  VmpUtilityTestAccess::forgetSystemInfo();
  EXPECT_TRUE(VmpBlurView::needBlur());
}

TEST_F(BlurTest, PanelsBlurWhatLiesBehindThemOrTakeTheGivenColour) {
  // Black and white stripes with a panel over the middle third.
  auto root = std::make_shared<pui::View>(pui::Rect{0, 0, 60, 20});
  root->set_background_color(pui::Color::white());
  for (int x = 0; x < 60; x += 8) {
    auto s = std::make_shared<pui::View>(pui::Rect{double(x), 0, 4, 20});
    s->set_background_color(pui::Color::black());
    root->add_subview(s);
  }
  auto panel = std::make_shared<pui::View>(pui::Rect{20, 0, 20, 20});
  auto child = std::make_shared<pui::View>(pui::Rect{0, 0, 5, 5});
  panel->add_subview(child);
  root->add_subview(panel);

  use("iPad4,1", "8.4");
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *panel);
  EXPECT_TRUE(panel->clips_to_bounds());
  EXPECT_TRUE(panel->background_color().is_clear());
  ASSERT_EQ(panel->subviews().size(), 2u);
  auto blur = std::dynamic_pointer_cast<pui::BlurView>(panel->subviews()[0]);
  ASSERT_TRUE(blur) << "behind what the panel holds";
  EXPECT_EQ(blur->frame(), panel->bounds());
  const pui::Image img = pui::Renderer::render(*root);
  for (int x = 26; x < 38; ++x) {
    const int v = img.pixel(x, 15).r;
    EXPECT_GT(v, 10) << x;
    EXPECT_LT(v, 160) << x; // dark, not a stripe
  }
  EXPECT_EQ(img.pixel(6, 10).r, 255) << "outside the panel the stripes stay sharp";

  // The created views: the blur itself with its edges, else inside a clipping container.
  auto edged = VmpBlurView::createBlurViewWithFrame({5, 6, 100, 40}, false);
  EXPECT_TRUE(std::dynamic_pointer_cast<pui::BlurView>(edged));
  EXPECT_EQ(edged->frame(), (pui::Rect{5, 6, 100, 40}));
  auto container = VmpBlurView::createBlurViewWithFrame({5, 6, 100, 40});
  EXPECT_TRUE(container->clips_to_bounds());
  ASSERT_EQ(container->subviews().size(), 1u);
  EXPECT_EQ(container->subviews()[0]->frame(), (pui::Rect{-10, -3, 120, 46}));

  // A device that does not blur: the given colour, or the grey container.
  use("iPad2,5", "8.4");
  auto flat = std::make_shared<pui::View>(pui::Rect{0, 0, 20, 20});
  VmpBlurView::setBlurBackground(pui::Color::red(), *flat);
  EXPECT_EQ(flat->background_color(), pui::Color::red());
  EXPECT_TRUE(flat->subviews().empty());
  for (const auto& v : {VmpBlurView::createBlurViewWithFrame({0, 0, 50, 50}),
                        VmpBlurView::createBlurViewWithFrame({0, 0, 50, 50}, true),
                        VmpBlurView::createBlurViewWithFrame({0, 0, 50, 50}, false, false)}) {
    EXPECT_EQ(v->background_color(), VmpBlurView::grey());
    EXPECT_TRUE(v->subviews().empty());
    EXPECT_TRUE(v->clips_to_bounds());
  }
}

// The player's six boxes (clarity list, buffering box, data-lack toast, seek
// overlay, next-episode prompt, brightness and volume dialog) take the
// blurred background on a device that blurs, with the 1-point border and the
// corner radius 6 of their common look.
TEST_F(BlurTest, ThePlayersBoxesAreBlurred) {
  use("iPad4,1", "8.4");
  auto indicator = VmpPlayerUIIndicatorView::make({0, 0, 1024, 768});
  indicator->showBuffingWithLocal(false);
  const auto buffering = indicator->subviews();
  indicator->showDataLackPrompt();
  const auto toast = indicator->subviews();
  const std::vector<std::pair<const char*, std::vector<std::shared_ptr<pui::View>>>> holders = {
      {"clarity list", {VmpPlayerBitRateView::make({"标清", "高清"}, "标清", {0, 0, 100, 50})}},
      {"buffering box", buffering},
      {"data-lack toast", toast},
      {"seek overlay", {VmpFFandREWView::make({0, 0, 1024, 768})}},
      {"next-episode prompt", {VmpNextEpisodePrompt::make({0, 0, 1024, 768})}},
      {"setting dialog", {VmpSettingView::make()}},
  };
  std::function<std::shared_ptr<pui::View>(const std::shared_ptr<pui::View>&)> findBox =
      [&](const std::shared_ptr<pui::View>& v) -> std::shared_ptr<pui::View> {
    if (v->class_name() == "VmpBoxView") return v;
    for (const auto& sub : v->subviews())
      if (auto found = findBox(sub)) return found;
    return nullptr;
  };
  for (const auto& [name, views] : holders) {
    std::shared_ptr<pui::View> box;
    for (const auto& v : views)
      if (!box) box = findBox(v);
    ASSERT_TRUE(box) << name;
    ASSERT_FALSE(box->subviews().empty()) << name;
    EXPECT_TRUE(std::dynamic_pointer_cast<pui::BlurView>(box->subviews()[0])) << name << " is flat";
    EXPECT_EQ(box->border_width(), 1) << name;
    EXPECT_EQ(box->corner_radius(), 6) << name;
  }
  // The buffering labels are 100 points wide.
  auto labelled = findBox(buffering.back());
  for (const auto& sub : labelled->subviews())
    if (std::dynamic_pointer_cast<pui::Label>(sub)) EXPECT_EQ(sub->frame().size.width, 100);

  // Drawn over sharp black and white stripes, the buffering box shows a
  // blur of them (no stripe stays sharp inside it), and its border line.
  auto screen = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  screen->set_background_color(pui::Color::white());
  for (int x = 0; x < 1024; x += 8) {
    auto s = std::make_shared<pui::View>(pui::Rect{double(x), 0, 4, 768});
    s->set_background_color(pui::Color::black());
    screen->add_subview(s);
  }
  auto shown = VmpPlayerUIIndicatorView::make({0, 0, 1024, 768});
  screen->add_subview(shown);
  shown->showBuffingWithLocal(true);
  const pui::Image picture = pui::Renderer::render(*screen);
  const pui::Rect box = findBox(shown)->frame();
  const int y = static_cast<int>(box.origin.y + 70);
  for (int x = static_cast<int>(box.origin.x + 150); x < static_cast<int>(box.origin.x + 170); ++x) {
    const int v = picture.pixel(x, y).r;
    EXPECT_GT(v, 10) << x;
    EXPECT_LT(v, 200) << x; // not a sharp stripe
  }
  if (const char* out = std::getenv("VM_PICTURE_OUT")) picture.save_png(std::string(out) + "/player_buffering_box.png");
}

} // namespace
