// Guess-you-like's tiles: the name's lines and height by the item's
// template, and which badges each template shows.

#include "app/UI/PersonCenter/VMPosterTile.h"
#include "app/UI/PersonCenter/VmpGuessULikeTableCell.h"
#include "app/UI/PersonCenter/VMSettingViewController.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VmpGuessULikeViewController.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include <tuple>

namespace pui = platform::ui;

namespace {

class GuessULikeTest : public WidgetsTest {};

// The waiting spinners take the prompt's form with a view and an offset
// (2 s at most): guess-you-like's over its table at 200, the settings'
// clearing over the page at 0.01.
TEST_F(GuessULikeTest, WaitingSpinnersSitOverTheirViews) {
  auto saved = VMUserCenterHooks::shared();
  std::vector<std::tuple<std::int32_t, pui::View*, float>> shown;
  VMUserCenterHooks::shared().showPromptOnView = [&](std::int32_t type, std::shared_ptr<pui::View> on,
                                                     float offset) {
    shown.emplace_back(type, on.get(), offset);
  };
  auto guess = std::make_shared<VmpGuessULikeViewController>();
  rootView().add_subview(guess->view());
  auto table = guess->view()->view_with_identifier("guessUlikeTableView");
  ASSERT_TRUE(table);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::make_tuple(0, table.get(), 200.0f));
  auto settings = std::make_shared<VMSettingViewController>();
  settings->view();
  settings->clearImageCache();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], std::make_tuple(0, settings->view().get(), 0.01f));
  VMUserCenterHooks::shared() = saved;
}

TEST_F(GuessULikeTest, TileNameAndBadgesFollowTheTemplate) {
  const std::string longName(60, 'W'); // wider than a tile in any font
  const auto item = [](const char* templ, const std::string& name) {
    auto e = std::make_shared<VmpPersonalContentEntity>();
    e->itemTemplate = templ;
    e->mid = "m";
    e->name = name;
    e->aword = "一句话";
    e->update = "更新至10集";
    e->duration = "12:00";
    return e;
  };
  struct Case {
    const char* templ;
    std::string name;
    int lines;
    double height;
    bool tagline, album;
  } cases[] = {
      {"mplay", longName, 1, 20, true, false}, // one line even when it does not fit
      {"mplay", "短", 1, 20, true, false},      {"vplay", longName, 2, 35, false, false},
      {"vplay", "短", 1, 15, false, false},     {"mtopic", "短", 1, 15, false, true},
      {"lplay", longName, 2, 35, false, false},
  };
  auto guess = std::make_shared<VmpGuessULikeViewController>();
  ASSERT_TRUE(guess->view());
  pui::TableView table(pui::Rect{0, 0, 772, 600});
  for (const auto& c : cases) {
    VmpApiResult ok;
    ok.returnType = 0;
    guess->handleDataOnMainThread(
        ok, {item(c.templ, c.name), item(c.templ, c.name), item(c.templ, c.name)});
    auto cell = std::dynamic_pointer_cast<VmpGuessULikeTableCell>(
        guess->cell_for_row(table, pui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    const auto& tile = cell->firstItem->tile();
    EXPECT_EQ(tile->nameLabel()->number_of_lines(), c.lines) << c.templ << " " << c.name;
    EXPECT_EQ(tile->nameLabel()->frame().size.height, c.height) << c.templ << " " << c.name;
    EXPECT_EQ(tile->nameLabel()->frame().origin.y, 148);
    EXPECT_EQ(!tile->taglineLabel()->hidden(), c.tagline) << c.templ;
    EXPECT_EQ(!tile->albumBadge()->hidden(), c.album) << c.templ;
    EXPECT_EQ(!tile->stripLabel()->hidden(), std::string(c.templ) == "mplay") << c.templ;
    EXPECT_EQ(!tile->badgeLabel()->hidden(), std::string(c.templ) == "vplay") << c.templ;
  }
}

// The update note lies one line high across the picture's foot after a
// single space; the duration sits at the picture's lower right, its text at
// most 80 points wide.
TEST_F(GuessULikeTest, UpdateNoteAndDurationBadgeGeometry) {
  auto guess = std::make_shared<VmpGuessULikeViewController>();
  ASSERT_TRUE(guess->view());
  pui::TableView table(pui::Rect{0, 0, 772, 600});
  const auto item = [](const char* templ, const std::string& duration) {
    auto e = std::make_shared<VmpPersonalContentEntity>();
    e->itemTemplate = templ;
    e->mid = "m";
    e->name = "名字";
    e->update = "更新至10集";
    e->duration = duration;
    return e;
  };
  VmpApiResult ok;
  ok.returnType = 0;
  guess->handleDataOnMainThread(
      ok, {item("mplay", ""), item("vplay", "12:00"), item("vplay", std::string(40, '8'))});
  auto cell = std::dynamic_pointer_cast<VmpGuessULikeTableCell>(
      guess->cell_for_row(table, pui::IndexPath{0, 0}));
  ASSERT_TRUE(cell);
  const auto& strip = cell->firstItem->tile()->stripLabel();
  EXPECT_EQ(strip->text(), " 更新至10集");
  EXPECT_EQ(strip->frame(), (pui::Rect{0, 118, 227, 20}));

  const auto& shortBadge = cell->secondItem->tile()->badgeLabel();
  const double w = shortBadge->frame().size.width - 10;
  EXPECT_GT(w, 0);
  EXPECT_DOUBLE_EQ(shortBadge->frame().origin.x + shortBadge->frame().size.width,
                   217); // 10 from the right edge
  EXPECT_EQ(shortBadge->frame().origin.y, 118);
  EXPECT_EQ(shortBadge->frame().size.height, 15);
  EXPECT_EQ(shortBadge->font().size(), 12);
  const auto& longBadge = cell->thirdItem->tile()->badgeLabel();
  EXPECT_EQ(longBadge->frame(), (pui::Rect{227 - 80 - 20, 118, 90, 15}));
}

// The three classes of a row: items show their records, items past the
// list hide, and a tap goes from the item through its row to the page.
TEST_F(GuessULikeTest, ARowsItemsShowTheirRecordsAndATapReachesThePageThroughTheRow) {
  struct Page : VmpGuessULikeCellProtocol {
    std::vector<std::string> touched;
    void guessULikeItemTouched(VmpGuessULikeTableCellItem& item) override {
      touched.push_back(item.contentEntity() ? item.contentEntity()->mid.value_or("") : "?");
    }
  };
  const auto record = [](const char* mid, const char* templ) {
    auto e = std::make_shared<VmpPersonalContentEntity>();
    e->mid = mid;
    e->itemTemplate = templ;
    e->name = mid;
    e->still = "";
    e->poster = std::string("http://p/") + mid;
    return e;
  };
  auto page = std::make_shared<Page>();
  auto cell = VmpGuessULikeTableCell::make();
  cell->guessULikeCellDelegate = page;
  EXPECT_EQ(cell->firstItem->frame(), (pui::Rect{22, 0, 227, 180}));
  EXPECT_EQ(cell->thirdItem->frame().origin.x, 520);
  EXPECT_EQ(cell->cellBaseLine->frame(), (pui::Rect{22, 201, 725, 1}));
  cell->refreshData({record("a", "mtopic"), record("b", "vplay")});
  EXPECT_FALSE(cell->secondItem->hidden());
  EXPECT_TRUE(cell->thirdItem->hidden());
  EXPECT_FALSE(cell->firstItem->tile()->albumBadge()->hidden());
  EXPECT_EQ(cell->secondItem->contentEntity()->mid, "b");
  cell->refreshData({});
  EXPECT_FALSE(cell->secondItem->hidden()) << "an empty list changes nothing";

  ASSERT_TRUE(cell->secondItem->tile()->onTap);
  cell->secondItem->tile()->onTap();
  EXPECT_EQ(page->touched, std::vector<std::string>{"b"});
  page.reset();
  cell->firstItem->imageButtonTouched(); // the page is gone: nothing happens
}

} // namespace
