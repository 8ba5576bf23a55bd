// The user centre's pages show the pictures their rows and bars name, not
// stand-ins drawn from text or flat colour.

#include "app/UI/PersonCenter/VMAboutViewController.h"
#include "app/UI/PersonCenter/VMDownloadNumViewController.h"
#include "app/UI/PersonCenter/VMPosterTile.h"
#include "app/UI/PersonCenter/VMSettingViewController.h"
#include "app/UI/PersonCenter/VMUserCenterMenuViewController.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

namespace pui = platform::ui;

namespace {

// Gives null for a null root, an unknown identifier or a view that is not an image view, so one
// null check in a test covers all three.
std::shared_ptr<pui::ImageView> imageView(const std::shared_ptr<pui::View>& root,
                                          const std::string& id) {
  return std::dynamic_pointer_cast<pui::ImageView>(root ? root->view_with_identifier(id) : nullptr);
}

} // namespace

TEST(UserCenterPictures, MenuRowsShowTheirPictureAndTheSelectedOne) {
  // Looked up below by the page's enum value, not by the first member of each pair, so the entries
  // must stay in the order of VMUserCenterPage.
  const std::pair<VMUserCenterPage, std::pair<const char*, const char*>> pictures[] = {
      {VMUserCenterPage::kGuessULike,
       {"user_center_guessulike.png", "user_center_guessulike_h.png"}},
      {VMUserCenterPage::kHistory, {"user_center_history.png", "user_center_history_h.png"}},
      {VMUserCenterPage::kCollect, {"user_center_collect.png", "user_center_collect_h.png"}},
      {VMUserCenterPage::kDownload, {"user_center_download.png", "user_center_download_h.png"}},
      {VMUserCenterPage::kSetting, {"user_center_setting.png", "user_center_setting_h.png"}}};
  const bool audit = VmpAppAuditService::sharedInstance()->auditIsOpened();
  // Only the rows of the mode in force are walked; a page that mode leaves out is not checked
  // here.
  for (int row = 0; row < VMUserCenterRowCount(audit); ++row) {
    const auto page = VMUserCenterPageForRow(row, audit);
    // The page is dereferenced next, so a row without one has to end the test here.
    ASSERT_TRUE(page);
    const auto& [normal, selected] = pictures[static_cast<int>(*page)].second;
    SCOPED_TRACE(normal);
    // A cell of its own, outside any table, so only the calls below change its state.
    auto cell = VMUserCenterMenuCell::make();
    cell->loadCellWithRowNum(row, 0);
    cell->set_selected(false);
    auto picture = imageView(cell, "itemImage");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->image(), nullptr) << "the row shows no picture";
    // Image handles are compared, not pixels, so VmpImageNamed has to give equal handles for equal
    // names.
    EXPECT_EQ(picture->image(), VmpImageNamed(normal));
    // A finger on the row shows the selected look until it lifts.
    cell->set_highlighted(true);
    EXPECT_EQ(picture->image(), VmpImageNamed(selected));
    EXPECT_EQ(cell->background_color(), pui::Color::white(0.831));
    cell->set_highlighted(false);
    EXPECT_EQ(picture->image(), VmpImageNamed(normal));
    EXPECT_EQ(cell->background_color(), pui::Color::white(0.961));
    cell->set_selected(true);
    EXPECT_EQ(picture->image(), VmpImageNamed(selected));
    // A press and release on the selected row: set_highlighted(false) must still see selected()
    // and keep the lit picture.
    cell->set_highlighted(true);
    cell->set_highlighted(false);
    EXPECT_EQ(picture->image(), VmpImageNamed(selected)) << "a selected row stays lit";
    EXPECT_EQ(cell->corner_radius(), 5);
  }
  auto menu = std::make_shared<VMUserCenterMenuViewController>(0);
  // Asking for the view runs view_did_load, which makes the table; before that personalTableView()
  // is null and the next line would dereference it.
  menu->view();
  const auto& table = *menu->personalTableView();
  EXPECT_FALSE(table.scroll_enabled());
  EXPECT_FALSE(table.shows_vertical_scroll_indicator());
  // Searches the header the delegate hands out, so the check does not depend on the table having
  // placed it in its own view tree.
  auto icon = imageView(menu->view_for_header(*menu->personalTableView(), 0), "iconView");
  ASSERT_NE(icon, nullptr);
  // Half of the picture's 108-point side; any other radius would not give a circle.
  EXPECT_EQ(icon->corner_radius(), 54) << "the user's picture is a circle";
  EXPECT_EQ(icon->border_width(), 1);
  EXPECT_EQ(icon->image(), VmpImageNamed("user_icon_placeholder.png"));
}

TEST(UserCenterPictures, RowsMarksAndFormsUseTheirPictures) {
  // Settings: the disclosure arrow, vertically centred in the 58-point row.
  auto setting = VMSettingTableCell::make();
  setting->loadCell(VMSettingRow::kAbout);
  auto arrow = imageView(setting, "arrowimage");
  ASSERT_NE(arrow, nullptr);
  EXPECT_FALSE(arrow->hidden());
  EXPECT_EQ(arrow->image(), VmpImageNamed("NewArrow.png"));
  // Twice the top margin plus the height equals the row height only when both margins are equal:
  // an arrow 20 high would have to start at 19, as 38 + 20 = 58.
  EXPECT_DOUBLE_EQ(arrow->frame().origin.y * 2 + arrow->frame().size.height, 58);

  // The simultaneous-download choice: the tick picture, 24 points in from the
  // row's right edge.
  auto choice = std::make_shared<VMDownloadNumViewController>();
  choice->view();
  // The cell is asked for directly from the controller, so no layout pass of the table is needed.
  auto row = choice->cell_for_row(*choice->downloadNumTableView(), pui::IndexPath{0, 0});
  auto tick = imageView(row, "selectedMark");
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->image(), VmpImageNamed("download_num.png"));
  // The right edge has to be at 748 in a row 772 wide, whatever the width of the picture.
  EXPECT_DOUBLE_EQ(tick->frame().origin.x + tick->frame().size.width, 772 - 24);
  // Its lines are half a point on a retina screen, one point otherwise; its
  // bar's title has a white shadow.
  const double thick = IdentifierAddition::getIsRetina() ? 0.5 : 1;
  // Existence is asserted before the frame is read, so a missing line fails the test instead of
  // dereferencing null.
  ASSERT_NE(row->view_with_identifier("topLine"), nullptr);
  EXPECT_DOUBLE_EQ(row->view_with_identifier("topLine")->frame().size.height, thick);
  EXPECT_DOUBLE_EQ(row->view_with_identifier("buttomLine")->frame().size.height, thick);
  auto shadow = std::dynamic_pointer_cast<pui::Label>(
      choice->view()->view_with_identifier("centerTitleShadow"));
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->text(), "下载任务数");
  EXPECT_EQ(shadow->text_color(), pui::Color::white());

  // Favourites: the "new" mark on the picture's top right corner.
  auto tile = VMPosterTile::make({0, 0}, 195);
  // The mark is switched on explicitly, since the checks below need it to be visible.
  tile->setNewMark(true);
  auto mark = imageView(tile, "newMark");
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(mark->hidden());
  EXPECT_EQ(mark->image(), VmpImageNamed("media_is_new.png"));
  // The mark's right edge must meet the tile's, measured in the tile's own coordinates; for a tile
  // 195 wide, a mark 40 wide would start at 155.
  EXPECT_DOUBLE_EQ(mark->frame().origin.x + mark->frame().size.width, tile->frame().size.width);

  // Login: the field picture behind both rows, the divider picture between.
  auto login = std::make_shared<VelmorinLoginViewController>();
  login->view();
  auto field = imageView(login->view(), "ListImage");
  ASSERT_NE(field, nullptr);
  // Checks only that some picture is set, while the divider below is checked by name.
  EXPECT_NE(field->image(), nullptr);
  auto divider = imageView(login->view(), "Setting_line");
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->image(), VmpImageNamed("Setting_line.png"));
}

// The login pages' bar: clear, 67 points from system 7.0 on and 47 before,
// the title in HelveticaNeue 20 in its lower 47 points, the back button half
// a point below the title's top.
TEST(UserCenterPictures, TheLoginPagesBarFollowsTheSystemVersion) {
  // The device object is shared by the whole process, so its version is remembered here and put
  // back after the loop for the tests that follow.
  auto& device = platform::foundation::Device::current();
  const std::string original = device.system_version();
  for (const auto& [version, height] : {std::pair{"6.1", 47.0}, std::pair{"7.0", 67.0}}) {
    SCOPED_TRACE(version);
    // Set before the page is made, because the layout is chosen from the version while the view
    // loads.
    device.set_system_version(version);
    auto login = std::make_shared<VelmorinLoginViewController>();
    login->view();
    auto bar = login->view()->view_with_identifier("titleBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame(), (pui::Rect{0, 0, 1024, height}));
    EXPECT_EQ(bar->background_color(), pui::Color::clear());
    auto title = std::dynamic_pointer_cast<pui::Label>(bar->view_with_identifier("centerTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font(), pui::Font("HelveticaNeue", 20));
    // The offset height - 47 is 0 for version 6.1 and 67 - 47 = 20 for 7.0, which leaves the added
    // 20 points above the title.
    EXPECT_EQ(title->frame(), (pui::Rect{0, height - 47, 1024, 47}));
    auto back = bar->view_with_identifier("back");
    ASSERT_NE(back, nullptr);
    // For 7.0 the button starts at 20.5 and ends at 66.5, half a point inside the 67-point bar;
    // for 6.1 it runs from 0.5 to 46.5.
    EXPECT_EQ(back->frame(), (pui::Rect{0, height - 47 + 0.5, 80, 46}));
  }
  device.set_system_version(original);
}

TEST(UserCenterPictures, TheAboutPageHasThePictureTitleBar) {
  auto about = std::make_shared<VMAboutViewController>();
  about->view();
  auto bar = about->view()->view_with_identifier("titleView");
  ASSERT_NE(bar, nullptr);
  // Unlike the bars whose height follows the system version, this one is expected to be 47 high
  // with no version set by the test.
  EXPECT_EQ(bar->frame(), (pui::Rect{0, 0, 772, 47}));
  auto back = imageView(bar, "titleBackGround");
  ASSERT_NE(back, nullptr);
  // The background picture has to fill the whole bar, so its size is compared with the bar's
  // instead of with fixed numbers.
  EXPECT_EQ(back->frame().size, bar->frame().size);
  auto title = std::dynamic_pointer_cast<pui::Label>(bar->view_with_identifier("centerTitle"));
  auto shadow =
      std::dynamic_pointer_cast<pui::Label>(bar->view_with_identifier("centerTitleShadow"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(title->text(), "关于");
  EXPECT_EQ(title->font(), pui::Font("HelveticaNeue", 20));
  EXPECT_EQ(shadow->text(), "关于");
  EXPECT_EQ(shadow->text_color(), pui::Color::white());
  // The shadow is a second label with the same text, one point lower, so a change to the title has
  // to be made to both.
  EXPECT_DOUBLE_EQ(shadow->frame().origin.y, title->frame().origin.y + 1);
}

// The user centre's title bars are 67 points high from system 7.0 on (the
// top 20 under the status bar) and 47 before, with the title in the lower
// 47 points either way.
TEST(UserCenterPictures, TitleBarsAre47HighBeforeSystemSeven) {
  auto& device = platform::foundation::Device::current();
  const std::string original = device.system_version();
  // The 8.4 entry shows that the taller bar holds beyond 7.0 itself, and not for that one version
  // alone.
  for (const auto& [version, height] : {std::pair{"6.1", 47.0}, std::pair{"7.0", 67.0}, std::pair{"8.4", 67.0}}) {
    SCOPED_TRACE(version);
    device.set_system_version(version);
    // A new controller for each version, as a view already loaded would keep the layout of the
    // version before.
    auto settings = std::make_shared<VMSettingViewController>();
    settings->view();
    auto bar = settings->view()->view_with_identifier("titleBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame().size.height, height);
    auto title = bar->view_with_identifier("centerTitle");
    ASSERT_NE(title, nullptr);
    // The title starts at 0 in the 47-point bar and at 20 in the 67-point one.
    EXPECT_EQ(title->frame().origin.y, height - 47);
    // The menu's version line sits 20 points higher before 7.0 as well.
    auto menu = std::make_shared<VMUserCenterMenuViewController>(0);
    menu->view();
    auto versionLabel = menu->view()->view_with_identifier("versionLabel");
    ASSERT_NE(versionLabel, nullptr);
    // The bar's height stands in for the version here: 47 means before 7.0 and expects 663, while
    // 67 expects 683.
    EXPECT_EQ(versionLabel->frame().origin.y, height == 47 ? 663 : 683);
  }
  device.set_system_version(original);
}

// The version texts carry their white shadow one point below; the check
// button has its pressed picture; a check turns a spinner over the button.
TEST(UserCenterPictures, TheAboutPagesTextsShadowsButtonAndSpinner) {
  auto about = std::make_shared<VMAboutViewController>();
  about->view();
  // Each shadow is found by its text's identifier with "Shadow" added, so renaming one of the pair
  // breaks the lookup.
  for (const char* name : {"versionName", "versionCopyright", "versionCompany"}) {
    SCOPED_TRACE(name);
    auto text = std::dynamic_pointer_cast<pui::Label>(about->view()->view_with_identifier(name));
    auto shadow = std::dynamic_pointer_cast<pui::Label>(
        about->view()->view_with_identifier(std::string(name) + "Shadow"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(shadow, nullptr);
    // Compared with the visible label instead of a literal, so the check holds when the version or
    // the wording changes.
    EXPECT_EQ(shadow->text(), text->text());
    EXPECT_EQ(shadow->text_color(), pui::Color::white());
    EXPECT_DOUBLE_EQ(shadow->frame().origin.y, text->frame().origin.y + 1);
  }
  const auto& button = about->buttonCheckUpdate();
  EXPECT_EQ(button->background_image(pui::ControlState::kHighlighted), VmpImageNamed("AboutcheckUpdate_press"));
  auto spinner = std::dynamic_pointer_cast<VmpSpinnerView>(about->view()->view_with_identifier("checkSpinner"));
  ASSERT_NE(spinner, nullptr);
  // Nothing has been checked yet, so the spinner must be in the tree but hidden.
  EXPECT_TRUE(spinner->hidden());
  EXPECT_EQ(spinner->frame().size, (pui::Size{48, 48}));
  // Hands in the answer directly, without a check through the shell's hook; false means no newer
  // version, and the button's title then says so.
  about->responseUpgradeResult(false);
  EXPECT_EQ(button->title(pui::ControlState::kNormal), "已是最新版本");
  EXPECT_TRUE(spinner->hidden());
}
