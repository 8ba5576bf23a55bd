// The settings list's rows by review mode and login state.

#include "app/UI/PersonCenter/VMSettingViewController.h"

#include "app/UI/PersonCenter/VMSwitchControl.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/Device.h"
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

// The grouped look, drawn: each row's shape 5 points in from its sides,
// rounded at the top of the first row and the bottom of the last of a
// section (square between), white, light grey (0.898) while selected; the
// separator under every row but a section's last; no scroll indicators.
TEST(VMSettingLook, RowsAreGroupedShapesWithSeparatorsInsideSections) {
  auto& device = platform::foundation::Device::current();
  const std::string original = device.system_version();
  device.set_system_version("8.4");
  auto page = std::make_shared<VMSettingViewController>();
  page->view();
  auto& table = *page->settingTableView();
  EXPECT_FALSE(table.shows_vertical_scroll_indicator());
  table.reload_data();
  table.layout_if_needed();
  const auto at = [&](const pui::Image& shot, const pui::IndexPath& ip, double dx, double dy) {
    const pui::Rect r = table.convert_rect_to(table.rect_for_row(ip), page->view().get());
    return shot.pixel(static_cast<int>(r.origin.x + dx), static_cast<int>(r.origin.y + dy));
  };
  const pui::Rgba8 grey = pui::Rgba8::from(pui::Color::white(0.937)); // the page
  const pui::Rgba8 white = pui::Rgba8::from(pui::Color::white());
  const auto shot = pui::Renderer::render(*page->view(), pui::Color::white(0.937));
  const auto sectionRows = VMSettingRowCount(0, VmpAppAuditService::sharedInstance()->auditIsOpened(), false);
  ASSERT_GE(sectionRows, 1);
  const pui::IndexPath first{0, 0};
  // A second finger on another row is not taken while one row is pressed.
  EXPECT_TRUE(table.cell_for_row(first)->exclusive_touch());
  EXPECT_EQ(at(shot, first, 2, 29), grey) << "5 points in from the side";
  EXPECT_EQ(at(shot, first, 10, 29), white);
  EXPECT_EQ(at(shot, first, 5.5, 0.5), grey) << "a round top corner";
  if (sectionRows > 2) {
    const pui::IndexPath middle{0, 1};
    EXPECT_EQ(at(shot, middle, 5.5, 0.5), white) << "a square corner between rows";
    EXPECT_EQ(at(shot, middle, 100, 57.5), pui::Rgba8::from(pui::Color::white(0.85))) << "its separator";
    const pui::IndexPath last{0, sectionRows - 1};
    EXPECT_EQ(at(shot, last, 100, 57.5), white) << "no separator under a section's last row";
    EXPECT_EQ(at(shot, last, 5.5, 57.5), grey) << "a round bottom corner";
  }
  // Selected: the shape light grey.
  std::shared_ptr<VMSettingTableCell> cell;
  for (const auto& c : table.visible_cells()) {
    auto row = std::dynamic_pointer_cast<VMSettingTableCell>(c);
    if (row && row->selection_style() != pui::TableViewCellSelectionStyle::kNone) cell = row;
  }
  ASSERT_TRUE(cell);
  cell->set_selected(true);
  const auto pressed = pui::Renderer::render(*cell, pui::Color::white(0.937));
  EXPECT_EQ(pressed.pixel(100, 29), pui::Rgba8::from(pui::Color::white(0.898)));
  EXPECT_EQ(pressed.pixel(2, 29), grey);
  device.set_system_version(original);
}

} // namespace

namespace {

// The log-out sheet: black translucent, "确定" / "取消" / "取消" under its
// title; before system 8.0 it goes in the key window, later over the page
// itself (here the page sits in a window that is not the key one).
TEST(VMSettingQuitLogin, TheSheetIsBlackTranslucentAndShownWhereTheSystemPutsIt) {
  auto& device = platform::foundation::Device::current();
  const std::string original = device.system_version();
  for (const char* version : {"7.1", "8.4"}) {
    device.set_system_version(version);
    auto pageWindow = pui::Window::make();
    auto pageRoot = std::make_shared<pui::ViewController>();
    pageWindow->set_root_view_controller(pageRoot);
    auto keyWindow = pui::Window::make();
    auto keyRoot = std::make_shared<pui::ViewController>();
    keyWindow->set_root_view_controller(keyRoot);
    keyWindow->make_key_and_visible();
    auto page = std::make_shared<VMSettingViewController>();
    pageRoot->add_child(page);
    pageRoot->view()->add_subview(page->view());

    pui::AlertController::clear_history();
    page->quitLogin();
    const auto sheet = page->quitLoginSheet();
    ASSERT_TRUE(sheet) << version;
    const bool before8 = std::string(version) == "7.1";
    EXPECT_EQ(sheet->presenting_view_controller(), before8 ? keyRoot : pageRoot) << version;
    ASSERT_EQ(pui::AlertController::history().size(), 1u) << version;
    const auto& shown = pui::AlertController::history().back();
    EXPECT_EQ(shown.style, pui::AlertController::Style::kActionSheet);
    EXPECT_EQ(shown.sheet_style, pui::AlertController::SheetStyle::kBlackTranslucent);
    EXPECT_EQ(shown.title, "确定要退出登录吗？");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"确定", "取消", "取消"}));
    const auto box = sheet->view()->view_with_identifier("alert-box");
    ASSERT_TRUE(box);
    EXPECT_LT(box->background_color().a, 1.0) << "translucent";
    EXPECT_LT(box->background_color().r, 0.1) << "black";
    EXPECT_TRUE(sheet->tap_action(1)); // "取消": nothing else happens
    EXPECT_FALSE(sheet->presenting_view_controller());
  }
  device.set_system_version(original);
}

} // namespace
