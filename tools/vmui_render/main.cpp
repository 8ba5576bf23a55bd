// vmui_render [--screen home|alert|list] [--dump] OUT.png
//
// Builds a demo screen on the headless view layer (a tab bar with a
// navigation stack, a poster grid, labels, buttons and line views; "alert"
// adds an alert on top; "list" shows the second tab: a grouped table with a
// selected row over a horizontal collection), lays it out, writes it to
// OUT.png and, with --dump, prints the view and controller dumps.

#include "app/Utility/UI/VMLineControl.h"
#include "app/Utility/UI/VMUtility_Graphic.h"
#include "platform/PlatformLog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace platform::ui;

namespace {

int usage() {
  std::fprintf(stderr, "usage: vmui_render [--screen home|alert|list] [--dump] OUT.png\n");
  return 2;
}

// A poster: a vertical gradient between two colours with a frame.
std::shared_ptr<const Image> poster(Color top, Color bottom) {
  // The same size as the cover frames in the catalogue, 150 by 200.
  Image img(150, 200);
  for (int y = 0; y < img.height(); ++y) {
    // Dividing by height - 1 makes the last row exactly the bottom colour: row 0 gives 0 and row
    // 199 gives 199/199 = 1.
    const double t = double(y) / (img.height() - 1);
    // The colour depends on the row alone, so it is worked out once and then copied across the
    // width.
    const Rgba8 c = Rgba8::from(Color::rgba(top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                                            top.b + (bottom.b - top.b) * t));
    for (int x = 0; x < img.width(); ++x) img.set_pixel(x, y, c);
  }
  return std::make_shared<const Image>(std::move(img));
}

// The first tab's content. All frames are fixed coordinates set once when the view loads, so
// moving one row of views means adjusting the rows under it by hand.
class CatalogueController : public ViewController {
public:
  CatalogueController() { set_title("首页"); }

protected:
  void view_did_load() override {
    auto root = view();
    root->set_background_color(Color::white());
    auto heading = std::make_shared<Label>(Rect{30, 20, 600, 30}, "热门电影 Popular films");
    heading->set_font(Font::bold_system(22));
    root->add_subview(heading);
    root->add_subview(std::make_shared<VMLineControl>(Point{30, 58}, Point{994, 58}, 2, Color::hex(0xff6600)));
    // This array and names are indexed by the literal 5 of the loop below; change all three
    // together.
    const Color tops[] = {Color::hex(0x1e3c72), Color::hex(0x8e2de2), Color::hex(0x11998e), Color::hex(0xee0979),
                          Color::hex(0xf7971e)};
    const char* names[] = {"星际旅程", "The Long Night", "山河故人", "Ocean Eyes 海洋之眼", "A very long title that will not fit"};
    for (int i = 0; i < 5; ++i) {
      // Columns start at 30, 225, 420, 615 and 810: a 150 wide poster and a 45 gap, with the last
      // one ending at 960.
      const double x = 30 + i * 195;
      auto cover = std::make_shared<ImageView>(Rect{x, 80, 150, 200}, poster(tops[i], Color::hex(0x000000)));
      cover->set_tag(100 + i);
      root->add_subview(cover);
      auto name = std::make_shared<Label>(Rect{x, 288, 150, 21}, names[i]);
      name->set_font(Font::system(15));
      root->add_subview(name);
      // i % 3 cycles the scores: 7.5, 8.5, 9.5, 7.5, 8.5.
      auto score = std::make_shared<Label>(Rect{x, 310, 150, 18}, std::to_string(7 + i % 3) + ".5 分");
      score->set_font(Font::system(13));
      score->set_text_color(Color::hex(0xff6600));
      root->add_subview(score);
    }
    // The height of 0 is a placeholder until the text has been measured.
    auto about = std::make_shared<Label>(
        Rect{30, 350, 500, 0},
        "The text is laid out with a fixed metric model, so this paragraph wraps at the same places on "
        "every machine. 文字按固定字宽排版，每台机器上换行的位置都一样。");
    about->set_number_of_lines(0);
    about->set_font(Font::system(15));
    // Measured at the frame's own width of 500, and only after the line limit and font are set,
    // since the wrapped height depends on both.
    about->set_frame(Rect{30, 350, 500, about->size_that_fits(Size{500, 0}).height});
    root->add_subview(about);
    auto play = std::make_shared<Button>(Rect{30, 470, 160, 44}, "立即播放 Play");
    // Drawn at the button's own size, 160 by 44; keep the two in step when resizing.
    play->set_background_image(std::make_shared<const Image>(
        VMUtility_Graphic::createImageWithColor(Color::hex(0xff6600), Rect{0, 0, 160, 44})));
    play->set_title_color(Color::white());
    root->add_subview(play);
    auto more = std::make_shared<Button>(Rect{210, 470, 160, 44}, "更多 More");
    more->set_background_image(std::make_shared<const Image>(
        VMUtility_Graphic::getRectBordImageWithColors(Color::hex(0xff6600), Rect{0, 0, 160, 44})));
    more->set_title_color(Color::hex(0xff6600));
    root->add_subview(more);
  }
};

// The channel list: a grouped table of channels and a strip of tiles.
class ChannelsController : public ViewController, public TableViewDataSource, public CollectionViewDataSource {
public:
  ChannelsController() { set_title("频道"); }

  using CollectionViewDataSource::number_of_sections;
  // The view argument selects the overload, which lets one controller serve both the table and the
  // collection.
  int number_of_sections(TableView&) override { return 2; }
  int number_of_rows(TableView&, int section) override { return section == 0 ? 3 : 12; }
  std::string title_for_header(TableView&, int section) override { return section == 0 ? "推荐 Featured" : "全部 All"; }
  std::shared_ptr<TableViewCell> cell_for_row(TableView& table, const IndexPath& ip) override {
    // The identifier has to match the one registered in view_did_load; the result is used without
    // a null check.
    auto cell = table.dequeue_reusable_cell("channel");
    static const char* kNames[] = {"电影 Films", "电视剧 Series", "综艺 Shows", "动漫 Animation", "纪录片 Documentary"};
    // The factor 3 is the row count of section 0, so the names run on across the sections: section
    // 1 row 0 takes index 3, and its row 2 wraps to 5 % 5 = 0.
    cell->text_label()->set_text(kNames[(ip.section * 3 + ip.row) % 5]);
    cell->detail_text_label()->set_text(std::to_string(120 + ip.row * 7) + " 部");
    return cell;
  }

  int number_of_items(CollectionView&, int) override { return 20; }
  std::shared_ptr<CollectionViewCell> cell_for_item(CollectionView& cv, const IndexPath& ip) override {
    auto cell = cv.dequeue_reusable_cell("tile");
    // Red climbs from 0.1 at item 0 to 0.86 at item 19. More than 23 items would push it past 1.
    cell->set_background_color(Color::rgba(0.1 + 0.04 * ip.row, 0.3, 0.6));
    return cell;
  }

protected:
  void view_did_load() override {
    auto root = view();
    root->set_background_color(Color::white());
    // The size at load time is only a starting point; the autoresizing masks below let both views
    // follow later changes of the root view.
    const Size size = root->bounds().size;
    CollectionViewFlowLayout strip;
    strip.set_scroll_direction(ScrollDirection::kHorizontal);
    strip.set_item_size({120, 80});
    strip.set_section_inset({10, 10, 10, 10});
    // The height of 100 is the 80 high tile plus the insets of 10 above and below. The table
    // starts at the same 100, so the two values change together.
    auto tiles = std::make_shared<CollectionView>(Rect{0, 0, size.width, 100}, strip);
    tiles->set_autoresizing_mask(Autoresizing::kFlexibleWidth);
    tiles->register_cell("tile", [] { return std::make_shared<CollectionViewCell>(); });
    root->add_subview(tiles);
    auto table = std::make_shared<TableView>(Rect{0, 100, size.width, size.height - 100}, TableViewStyle::kGrouped);
    table->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    // Cell factories are registered here, before wire() attaches the data sources, so they are in
    // place when cells are first requested.
    table->register_cell("channel",
                         [] { return std::make_shared<TableViewCell>(TableViewCellStyle::kValue1, "channel"); });
    root->add_subview(table);
    // Kept so that wire() can reach both views after loading.
    m_table = table;
    m_tiles = tiles;
  }

public:
  // Data sources are held weakly: wired once the controller is shared.
  void wire(const std::shared_ptr<ChannelsController>& self) {
    // Called for its effect: it makes the view load, and with it view_did_load fills m_table and
    // m_tiles, which the next lines dereference.
    view();
    m_table->set_data_source(self);
    // Section 0, row 1, the "电视剧 Series" row. The data source is set first, so the table has that
    // row to select.
    m_table->select_row(IndexPath{0, 1});
    m_tiles->set_data_source(self);
  }

private:
  // Both are null until view_did_load has run.
  std::shared_ptr<TableView> m_table;
  std::shared_ptr<CollectionView> m_tiles;
};

// Assembles the same window and three tabs for every screen name, then applies what differs.
// "home" needs no extra step, and an unknown name would look like "home", so main checks the name
// beforehand.
std::shared_ptr<Window> build(const std::string& screen) {
  auto window = Window::make();
  window->set_background_color(Color::black());
  auto nav = NavigationController::make(std::make_shared<CatalogueController>());
  auto channels = std::make_shared<ChannelsController>();
  // Must follow make_shared, since the controller passes a shared pointer to itself. The tab bar
  // controller receives it below.
  channels->wire(channels);
  auto mine = std::make_shared<ViewController>();
  mine->set_title("我的");
  auto tabs = std::make_shared<TabBarController>();
  tabs->set_view_controllers({nav, channels, mine});
  nav->set_title("首页");
  window->set_root_view_controller(tabs);
  window->make_key_and_visible();
  // Index 1 is channels in the order given to set_view_controllers.
  if (screen == "list") tabs->set_selected_index(1);
  if (screen == "alert") {
    // Presented from the catalogue controller once the window is visible. The actions have empty
    // handlers because nothing in this program taps them.
    auto alert = AlertController::make("删除下载？", "The downloaded film will be removed from this device.");
    alert->add_action("取消", AlertController::ActionStyle::kCancel, {});
    alert->add_action("删除", AlertController::ActionStyle::kDestructive, {});
    nav->top_view_controller()->present(alert, false);
  }
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string screen = "home", out;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
      // As the last argument, --screen has no value and falls through to the '-' test below, which
      // prints the usage.
      if (!std::strcmp(argv[i], "--screen") && i + 1 < argc) {
        screen = argv[++i];
      } else if (!std::strcmp(argv[i], "--dump")) {
        dump = true;
      } else if (argv[i][0] == '-' || !out.empty()) {
        return usage();
      } else {
        out = argv[i];
      }
    }
    // Checked after the loop, so options may come in any order and the last --screen counts.
    if (out.empty() || (screen != "home" && screen != "alert" && screen != "list")) return usage();
    // Discards log messages until the end of the try block, so that building and rendering add
    // none to the output.
    platform::ScopedLogSink quiet{[](std::string_view) {}};
    auto window = build(screen);
    std::string error;
    if (!Renderer::render_png(*window, out, &error)) {
      std::fprintf(stderr, "vmui_render: cannot write %s: %s\n", out.c_str(), error.c_str());
      return 1;
    }
    // Reached only when the PNG has been written, so a failed run prints no dump.
    if (dump) {
      std::fputs(dump_controllers(*window->root_view_controller()).c_str(), stdout);
      std::fputs(dump_tree(*window).c_str(), stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vmui_render: %s\n", e.what());
    return 1;
  }
}
