/*
 * Drives a TableView through a scripted data source and delegate, then checks the cells it shows,
 * its geometry, its selection and the order of its delegate calls. Rows answers the table's
 * questions from plain vectors and logs what it is told, so a test changes those vectors first,
 * tells the table of the change, and compares log, cells and rectangles. Touch tests send their
 * input through a Window, so hit testing and gesture handling take part. Fade tests install a
 * ManualClock and bind the main run loop to the test thread; a fade ends once the clock is
 * advanced and the loop is then run.
 */
#include "platform/ui/TableView.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace table_view_test {

// Sections of given row counts; cells come from a registered factory and
// are labelled "s.r".
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
  // Rows per section, read afresh at each question. Tests edit it before calling reload_data,
  // delete_rows and the like, so the table finds the new counts when it asks.
  std::vector<int> counts{100};
  std::vector<std::string> titles;
  // Counts cells built by the factory, while asked counts calls of cell_for_row. Comparing the two
  // tells a recycled cell (asked grows, made does not) from a new one.
  int made = 0;
  int asked = 0;
  std::vector<std::string> log;
  // With kAutomatic the table uses its own row height, which the tests below expect to be 44
  // points.
  double row_height = TableViewDelegate::kAutomatic;

  // The factory captures a raw this, so the Rows object must stay alive as long as the table may
  // build cells. self must be the shared pointer to this same object. The factory is registered
  // before the data source is set, so it is in place whenever the table first asks for a row.
  void attach(TableView& t, const std::shared_ptr<Rows>& self) {
    t.register_cell("row", [this] {
      ++made;
      return std::make_shared<TableViewCell>();
    });
    t.set_data_source(self);
    t.set_table_delegate(self);
  }

  int number_of_sections(TableView&) override { return int(counts.size()); }
  int number_of_rows(TableView&, int s) override { return counts[size_t(s)]; }
  // titles may be shorter than counts; a section without an entry gets an empty title, which the
  // table treats as untitled.
  std::string title_for_header(TableView&, int s) override {
    return size_t(s) < titles.size() ? titles[size_t(s)] : std::string();
  }
  std::shared_ptr<TableViewCell> cell_for_row(TableView& t, const IndexPath& ip) override {
    ++asked;
    auto cell = t.dequeue_reusable_cell("row");
    // The text is set on each call because a dequeued cell may still carry the text of the row it
    // showed before.
    cell->text_label()->set_text(std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  double height_for_row(TableView&, const IndexPath&) override { return row_height; }
  void did_select_row(TableView&, const IndexPath& ip) override {
    log.push_back("select" + to_string(ip));
  }
  void did_deselect_row(TableView&, const IndexPath& ip) override {
    log.push_back("deselect" + to_string(ip));
  }
  // Records the commit but leaves the counts alone, so the row is still there afterwards;
  // Deletable below overrides this to remove it.
  void commit_editing(TableView&, TableViewCellEditingStyle style, const IndexPath& ip) override {
    log.push_back(std::string(style == TableViewCellEditingStyle::kDelete ? "delete" : "other") +
                  to_string(ip));
  }
  void scroll_view_did_end_dragging(ScrollView& s, bool decelerate) override {
    // The decelerate flag is true when the table goes on moving after the finger lifts, including
    // when it settles back from a pull past the top.
    log.push_back(std::string("end-drag ") + (decelerate ? "decelerate" : "still"));
    // A pull-to-refresh header: pulled 65 points or more keeps it open.
    if (s.content_offset().y <= -65) s.set_content_inset(EdgeInsets{65, 0, 0, 0});
  }
  void scroll_view_will_begin_dragging(ScrollView&) override { log.push_back("begin-drag"); }
  void scroll_view_did_end_decelerating(ScrollView&) override { log.push_back("rest"); }
};

// Reads the labels in the order visible_cells gives them. Several tests call this straight after a
// scroll or a data change with no layout call between, so they also require visible_cells to be up
// to date by itself.
std::vector<std::string> texts(TableView& t) {
  std::vector<std::string> out;
  for (const auto& c : t.visible_cells())
    out.push_back(c->text_label()->text());
  return out;
}

TEST(TableView, BuildsOnlyVisibleRowsAndRecyclesThemOnScroll) {
  // A height of 220 holds exactly five rows of 44, so a sixth cell would mean the table builds
  // rows that merely touch its bottom edge.
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 220});
  auto rows = std::make_shared<Rows>();
  rows->attach(*table, rows);

  EXPECT_EQ(texts(*table), (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4"}));
  EXPECT_EQ(rows->made, 5);
  EXPECT_EQ(table->content_size(), (Size{320, 4400}));
  auto first = table->visible_cells();

  // The visible span is now 22 to 242, which cuts through row 0 and row 5, so both ends need a
  // cell.
  table->set_content_offset(Point{0, 22}); // half a row: one more row shows
  EXPECT_EQ(texts(*table).size(), 6u);
  EXPECT_EQ(rows->made, 6);

  // 440 is the top of row 10, and the span ends at 660, the top of row 15, which must not be
  // counted as visible.
  table->set_content_offset(Point{0, 440});
  EXPECT_EQ(texts(*table), (std::vector<std::string>{"0.10", "0.11", "0.12", "0.13", "0.14"}));
  EXPECT_EQ(rows->made, 6) << "rows scrolled in reuse the cells that left";
  for (const auto& c : table->visible_cells()) {
    EXPECT_EQ(c->superview(), table);
    EXPECT_EQ(c->frame().size, (Size{320, 44}));
  }
  // Cell frames are in content coordinates: row 12 lies at 12 * 44 = 528 whatever the scroll
  // offset is.
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 12})->frame().origin, (Point{0, 528}));
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 0}), nullptr);
  // Only the visible cells are subviews.
  EXPECT_EQ(table->subviews().size(), 5u);

  // A reload hands every cell back and asks again.
  const int asked = rows->asked;
  // The table is still scrolled to 440 while the new content is only 132 points high. The reload
  // and the move back to the top may together ask for each of the three rows just once, and the
  // recycled cells must be enough for them.
  rows->counts = {3};
  table->reload_data();
  EXPECT_EQ(table->number_of_rows(0), 3);
  table->set_content_offset(Point{0, 0});
  EXPECT_EQ(texts(*table), (std::vector<std::string>{"0.0", "0.1", "0.2"}));
  EXPECT_EQ(rows->asked, asked + 3);
  EXPECT_EQ(rows->made, 6);
  (void)first;
}

TEST(TableView, GeometryOfSectionsHeadersAndRows) {
  struct Case {
    TableViewStyle style;
    std::vector<int> counts;
    std::vector<std::string> titles;
    IndexPath row;
    Rect row_rect;
    Rect header1;
    double content_height;
  };
  // In the first case section 1 starts at 2 * 44 = 88, so its row 2 is at 88 + 88 = 176. With
  // titles each section gains 22: 22 + 88 = 110 for the header, 132 for the first row. Grouped
  // without titles: 10 + 44 + 10 = 64 for the second header, 74 for its row, and 74 + 44 + 10 =
  // 128 in all. A title there turns the second header's 10 into 38, which moves everything after
  // it by 28.
  const Case cases[] = {
      // Plain: untitled headers take no room; titled 22.
      {TableViewStyle::kPlain, {2, 3}, {}, {1, 2}, {0, 176, 320, 44}, {0, 88, 320, 0}, 220},
      {TableViewStyle::kPlain,
       {2, 3},
       {"A", "B"},
       {1, 0},
       {0, 132, 320, 44},
       {0, 110, 320, 22},
       264},
      // Grouped: 10-point gaps above and below, titled headers 38.
      {TableViewStyle::kGrouped, {1, 1}, {}, {1, 0}, {0, 74, 320, 44}, {0, 64, 320, 10}, 128},
      {TableViewStyle::kGrouped,
       {1, 1},
       {"", "B"},
       {1, 0},
       {0, 102, 320, 44},
       {0, 64, 320, 38},
       156},
  };
  for (const auto& c : cases) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, c.style);
    auto rows = std::make_shared<Rows>();
    rows->counts = c.counts;
    rows->titles = c.titles;
    rows->attach(*table, rows);
    EXPECT_EQ(table->rect_for_row(c.row), c.row_rect) << to_string(c.row);
    EXPECT_EQ(table->rect_for_header(1), c.header1);
    EXPECT_EQ(table->content_size().height, c.content_height);
    // The centre of a row's rectangle must map back to the same index path, which ties the two
    // lookups together.
    EXPECT_EQ(table->index_path_for_row_at_point(c.row_rect.center()), c.row);
    // A row past the end of its section yields an empty rectangle.
    EXPECT_EQ(table->rect_for_row(IndexPath{1, 9}), Rect{});
  }
}

TEST(TableView, PerRowHeightsHeaderViewsAndTitles) {
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 300});
  auto rows = std::make_shared<Rows>();
  rows->counts = {2, 1};
  rows->titles = {"First", ""};
  rows->row_height = 60;
  auto header = std::make_shared<View>(Rect{0, 0, 320, 30});
  table->set_table_header_view(header);
  rows->attach(*table, rows);
  // The header view takes 30 points and the titled header 22, so row 0 starts at 52 and row 1 at
  // 52 + 60 = 112. Section 1 has an empty title, so its row follows directly at 172 and the
  // content ends at 232.
  EXPECT_EQ(table->rect_for_row(IndexPath{0, 1}), (Rect{0, 112, 320, 60}));
  table->select_row(IndexPath{0, 1});
  table->layout_if_needed();
  // The dump fixes the subview order as well as the frames: the cells come first, then the table's
  // header view and the section header. A change to the order in which the table inserts its views
  // shows up here.
  EXPECT_EQ(dump_tree(*table),
            "TableView frame=(0,0,320x300) content=320x232 offset=(0,0) selected=[0,1] bg=#ffffff\n"
            "  TableViewCell frame=(0,52,320x60) reuse=\"row\" bg=#ffffff\n"
            "    View frame=(0,0,320x60)\n"
            "      Label frame=(15,0,290x60) \"0.0\"\n"
            "  TableViewCell frame=(0,112,320x60) reuse=\"row\" selected bg=#ffffff\n"
            "    View frame=(0,0,320x60)\n"
            "      Label frame=(15,0,290x60) \"0.1\"\n"
            "  TableViewCell frame=(0,172,320x60) reuse=\"row\" bg=#ffffff\n"
            "    View frame=(0,0,320x60)\n"
            "      Label frame=(15,0,290x60) \"1.0\"\n"
            "  View frame=(0,0,320x30)\n"
            "  View #header frame=(0,30,320x22) bg=#f7f7f7\n"
            "    Label frame=(15,0,290x22) \"First\"\n");
}

TEST(TableView, TapsSelectRowsAndTellTheDelegate) {
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Rows>();
  rows->attach(*table, rows);
  table->layout_if_needed();

  window->tap(Point{100, 100}); // row 2
  window->tap(Point{100, 10});  // row 0
  window->tap(Point{100, 10});  // again: stays selected, told again
  // When the selection moves, the old row's deselect is told before the new row's select. A second
  // tap on the selected row gives another select and no deselect.
  EXPECT_EQ(rows->log, (std::vector<std::string>{"select[0,2]", "deselect[0,2]", "select[0,0]",
                                                 "select[0,0]"}));
  EXPECT_EQ(table->index_path_for_selected_row(), (IndexPath{0, 0}));
  EXPECT_TRUE(table->cell_for_row(IndexPath{0, 0})->selected());
  EXPECT_FALSE(table->cell_for_row(IndexPath{0, 2})->selected());

  // A recycled cell comes back unselected; the selected row's cell is selected again.
  table->set_content_offset(Point{0, 2000});
  table->layout_if_needed();
  for (const auto& c : table->visible_cells())
    EXPECT_FALSE(c->selected());
  // The table remembers the selection by index path, so it survives while row 0 has no cell and is
  // applied again to whichever cell the row gets.
  table->set_content_offset(Point{0, 0});
  EXPECT_TRUE(table->cell_for_row(IndexPath{0, 0})->selected());

  rows->log.clear();
  // Row 0 stays selected across the switch. From here a tap toggles: row 1 is added without
  // dropping row 0, and a tap on row 0 takes it out.
  table->set_allows_multiple_selection(true);
  window->tap(Point{100, 60}); // row 1 joins
  window->tap(Point{100, 10}); // row 0 leaves
  EXPECT_EQ(rows->log, (std::vector<std::string>{"select[0,1]", "deselect[0,0]"}));
  EXPECT_EQ(table->index_paths_for_selected_rows(), (std::vector<IndexPath>{{0, 1}}));

  // Editing tables do not select by tap; code-driven selection says nothing.
  rows->log.clear();
  table->set_editing(true);
  // The point lies in row 3, to the right of the delete control's 38-point strip, so the tap
  // neither selects the row nor opens a confirmation.
  window->tap(Point{100, 150});
  table->select_row(IndexPath{0, 5});
  EXPECT_TRUE(rows->log.empty());
  EXPECT_TRUE(table->visible_cells().front()->editing());
  // commit_editing passes an existing row to the delegate and returns true. Row 500 is beyond the
  // 100 rows, so it returns false and the delegate hears nothing, as the log shows.
  EXPECT_TRUE(table->commit_editing(IndexPath{0, 5}));
  EXPECT_FALSE(table->commit_editing(IndexPath{0, 500}));
  EXPECT_EQ(rows->log, (std::vector<std::string>{"delete[0,5]"}));

  // A button in a cell keeps its tap: the row is not selected.
  table->set_editing(false);
  table->set_allows_multiple_selection(false);
  rows->log.clear();
  auto cell = table->cell_for_row(IndexPath{0, 3});
  auto button = std::make_shared<Button>(Rect{250, 2, 60, 40}, "Go");
  int pressed = 0;
  button->add_action(ControlEvent::kTouchUpInside, [&](Control&) { ++pressed; });
  cell->content_view()->add_subview(button);
  // Row 3 starts at 132, so this point is (280, 20) within the row, inside the button's 250 to 310
  // by 2 to 42.
  window->tap(Point{280, 3 * 44 + 20});
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(rows->log.empty());
}

TEST(TableView, AFingerOnARowHighlightsItUntilItLiftsOrDrags) {
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Rows>();
  rows->attach(*table, rows);
  table->layout_if_needed();
  // Looks the cell up anew on each use, since the cell that serves a row can change between steps.
  auto row = [&](int r) { return table->cell_for_row(IndexPath{0, r}); };

  // Held: lit, not yet selected; lifted: selected, no longer lit.
  window->touch_down(0, Point{100, 100});
  EXPECT_TRUE(row(2)->highlighted());
  EXPECT_TRUE(rows->log.empty());
  window->touch_up(0, Point{100, 100});
  EXPECT_FALSE(row(2)->highlighted());
  EXPECT_EQ(rows->log, (std::vector<std::string>{"select[0,2]"}));

  // A press that becomes a drag goes dark at the drag's start and selects nothing.
  rows->log.clear();
  window->touch_down(0, Point{100, 150});
  // Keeps the cell itself, so the checks after the moves look at the pressed cell even though the
  // drag scrolls the table.
  auto pressed = row(3);
  EXPECT_TRUE(pressed->highlighted());
  window->touch_move(0, Point{100, 140});
  EXPECT_TRUE(pressed->highlighted()) << "within the slop";
  // Now 30 points from where the finger went down, past the slop that the 10-point move stayed
  // within. The press turns into a scroll and the lift no longer counts as a tap.
  window->touch_move(0, Point{100, 120});
  EXPECT_FALSE(pressed->highlighted());
  window->touch_up(0, Point{100, 120});
  EXPECT_EQ(rows->log, (std::vector<std::string>{"begin-drag", "end-drag still"}));

  // Rows a tap would not select do not light up: an editing table, a
  // button in a row (its own press).
  table->set_content_offset(Point{0, 0});
  table->set_editing(true);
  window->touch_down(0, Point{100, 60});
  EXPECT_FALSE(row(1)->highlighted());
  // Ends the touch without a tap, so that the next touch_down with the same finger starts afresh.
  window->touch_cancel();
  table->set_editing(false);
  auto button = std::make_shared<Button>(Rect{250, 2, 60, 40}, "Go");
  row(4)->content_view()->add_subview(button);
  window->touch_down(0, Point{280, 4 * 44 + 20});
  EXPECT_FALSE(row(4)->highlighted());
  // The press belongs to the button alone: it lights up while the row around it stays dark.
  EXPECT_TRUE(button->highlighted());
  window->touch_cancel();

  // A cancelled press goes dark.
  window->touch_down(0, Point{100, 10});
  EXPECT_TRUE(row(0)->highlighted());
  window->touch_cancel();
  EXPECT_FALSE(row(0)->highlighted());
}

// A data source that really removes the committed row, as a list of
// bookings does, and deletes it with the fade.
class Deletable : public Rows {
public:
  // The item's text identifies the row, so the tests can tell which rows remain after indices have
  // shifted.
  std::vector<std::string> items{"a", "b", "c", "d"};
  int number_of_sections(TableView&) override { return 1; }
  int number_of_rows(TableView&, int) override { return int(items.size()); }
  std::shared_ptr<TableViewCell> cell_for_row(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeue_reusable_cell("row");
    cell->text_label()->set_text(items[size_t(ip.row)]);
    return cell;
  }
  // Goes by the item and not by its index, so "d" stays uneditable when rows above it are deleted.
  bool can_edit_row(TableView&, const IndexPath& ip) override {
    return items[size_t(ip.row)] != "d";
  }
  // The item is erased before delete_rows, so that number_of_rows already gives the new count when
  // the table asks. The reload that follows runs while the fade is under way and must not take the
  // fading cell away.
  void commit_editing(TableView& t, TableViewCellEditingStyle style, const IndexPath& ip) override {
    Rows::commit_editing(t, style, ip);
    items.erase(items.begin() + ip.row);
    t.delete_rows({ip}, TableViewRowAnimation::kFade);
    t.reload_data();
  }
};

TEST(TableView, EditingRowsOfferTheDeleteControlItsConfirmationAndFadeTheRowOut) {
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scoped{clock};
  // The end of a fade is handled on the main run loop, which the test runs itself further down;
  // binding it to this thread makes that possible.
  runloop::RunLoop::main().bind_to_current_thread();
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Deletable>();
  rows->attach(*table, rows);
  // Finds the confirmation button through the row's current cell, and gives null when the row
  // shows none.
  auto confirmation = [&](int row) {
    return table->cell_for_row(IndexPath{0, row})->view_with_identifier("deleteConfirmation");
  };

  // Not editing: no control; editing: every editable row has one.
  EXPECT_FALSE(table->cell_for_row(IndexPath{0, 1})->view_with_identifier("deleteControl"));
  table->set_editing(true);
  window->layout_if_needed();
  EXPECT_TRUE(table->cell_for_row(IndexPath{0, 1})->view_with_identifier("deleteControl"));
  EXPECT_FALSE(table->cell_for_row(IndexPath{0, 3})->view_with_identifier("deleteControl"))
      << "row d cannot be edited";
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 1})->content_view()->frame().origin.x,
            TableViewCell::kEditingControlWidth);

  // The control opens the row's confirmation, one row at a time.
  window->tap(Point{19, 44 + 22});
  // Stops the test here if there is no button, because the next check dereferences it.
  ASSERT_TRUE(confirmation(1));
  EXPECT_EQ(std::dynamic_pointer_cast<Button>(confirmation(1))->current_title(), "删除");
  window->tap(Point{19, 22});
  EXPECT_FALSE(confirmation(1));
  EXPECT_TRUE(confirmation(0));
  EXPECT_EQ(table->index_path_for_delete_confirmation(), (IndexPath{0, 0}));
  // A touch elsewhere closes it and commits nothing.
  window->tap(Point{150, 22});
  EXPECT_FALSE(confirmation(0));
  EXPECT_TRUE(rows->log.empty());

  // The confirmation commits the row; its cell fades where it was.
  window->tap(Point{19, 44 + 22});
  // Taken before the commit: afterwards index path (0, 1) means the row of "c", and the deleted
  // row's cell can no longer be looked up.
  auto fading = table->cell_for_row(IndexPath{0, 1});
  window->tap(Point{320 - 20, 44 + 22});
  EXPECT_EQ(rows->log, (std::vector<std::string>{"delete[0,1]"}));
  EXPECT_EQ(rows->items, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(texts(*table), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(fading->superview(), table) << "the deleted row stays while it fades";
  // alpha() already gives the end value when the fade starts, so is_animating() is what shows that
  // the fade is still running.
  EXPECT_EQ(fading->alpha(), 0);
  EXPECT_TRUE(fading->is_animating());
  // The fading cell is still a subview but no longer stands for a row, so visible_cells must leave
  // it out.
  for (const auto& c : table->visible_cells())
    EXPECT_NE(c, fading);
  // Both steps are needed: the clock passes the fade's duration, and running the loop lets the
  // table carry out its end.
  clock->advance_seconds(TableView::kFadeSeconds);
  runloop::RunLoop::main().run_until_idle();
  EXPECT_FALSE(fading->superview());
  // The cell enters the reuse pool only after its fade, so no row can be given a cell that is
  // still fading out.
  EXPECT_EQ(table->dequeue_reusable_cell("row"), fading) << "reused once faded";
  EXPECT_EQ(fading->alpha(), 1);

  // Leaving editing mode takes the controls away.
  table->set_editing(false);
  // The control counts as gone either when the lookup finds none or when the one it finds has no
  // superview.
  EXPECT_FALSE(
      table->cell_for_row(IndexPath{0, 0})->view_with_identifier("deleteControl") &&
      table->cell_for_row(IndexPath{0, 0})->view_with_identifier("deleteControl")->superview());
}

// A window showing a table of five rows, laid out.
struct Shown {
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
  // Returned along with the table because the cell factory holds a raw pointer to it.
  std::shared_ptr<Rows> rows;
};
Shown shown_five_rows() {
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Rows>();
  // Five rows take 220 of the 480 points, so every row is visible and has a cell that tests can
  // pick up.
  rows->counts = {5};
  rows->attach(*table, rows);
  window->layout_if_needed();
  return {window, table, rows};
}

// A batch: the deleted row and the reloaded rows keep their old cells while
// they fade; everything else is reloaded once, when the batch ends.
TEST(TableView, ABatchFadesItsDeletedAndReloadedRowsAndReloadsOnceAtTheEnd) {
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scoped{clock};
  runloop::RunLoop::main().bind_to_current_thread();
  auto [window, table, rows] = shown_five_rows();
  // The old cells, indexed by their row before the batch; this is the sole way to reach them once
  // the table has assigned new ones.
  std::vector<std::shared_ptr<TableViewCell>> before;
  for (int r = 0; r < 5; ++r)
    before.push_back(table->cell_for_row(IndexPath{0, r}));

  table->begin_updates();
  // The data changes inside the batch, before the table is told of it. The deleted row is the
  // last, so rows 2 and 3 have the same index before and after the deletion.
  rows->counts = {4};
  table->delete_rows({IndexPath{0, 4}}, TableViewRowAnimation::kFade);
  table->begin_updates(); // nested: only the outermost end reloads
  table->reload_rows({IndexPath{0, 2}, IndexPath{0, 3}}, TableViewRowAnimation::kFade);
  table->end_updates();
  EXPECT_EQ(before[0]->superview(), table) << "no reload inside the batch";
  table->end_updates();

  // Checked before the next layout, because a cell that was handed back may be dequeued and
  // attached again for a new row.
  EXPECT_FALSE(before[0]->superview()) << "the untouched rows are reloaded at the end";
  for (int r : {2, 3, 4}) {
    EXPECT_EQ(before[size_t(r)]->superview(), table) << r;
    EXPECT_TRUE(before[size_t(r)]->is_animating()) << r;
    EXPECT_EQ(before[size_t(r)]->alpha(), 0) << r;
  }
  window->layout_if_needed();
  EXPECT_EQ(table->number_of_rows(0), 4);
  // Three old cells are still fading in the table at this point, yet the four current rows are all
  // that count as visible.
  EXPECT_EQ(table->visible_cells().size(), 4u);
  clock->advance_seconds(TableView::kFadeSeconds);
  runloop::RunLoop::main().run_until_idle();
  for (int r : {2, 3, 4}) {
    EXPECT_FALSE(before[size_t(r)]->superview()) << r;
    // Alpha is restored when the fade ends, without waiting for a dequeue; otherwise a recycled
    // cell would come back invisible.
    EXPECT_EQ(before[size_t(r)]->alpha(), 1) << r;
  }
}

// Outside a batch, with the row counts unchanged, only the listed rows are
// asked for again: another row keeps its cell and what it shows. After the
// counts changed the whole table is reloaded.
TEST(TableView, ReloadingRowsAsksForThoseRowsOnly) {
  runloop::RunLoop::main().bind_to_current_thread();
  auto [window, table, rows] = shown_five_rows();
  auto first = table->cell_for_row(IndexPath{0, 0});
  ASSERT_TRUE(first);
  // A marker that cell_for_row would overwrite with "0.0". If it survives, row 0 was not asked for
  // again.
  first->text_label()->set_text("as drawn before");
  const int asked = rows->asked;
  table->reload_rows({IndexPath{0, 2}});
  window->layout_if_needed();
  EXPECT_EQ(rows->asked, asked + 1);
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 0}), first);
  EXPECT_EQ(first->text_label()->text(), "as drawn before");
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 2})->text_label()->text(), "0.2");

  // The table last knew five rows. Row 1 is the one named, but the changed count forces a full
  // reload, which is why row 0 loses its marker and reads "0.0" again.
  rows->counts = {6};
  table->reload_rows({IndexPath{0, 1}});
  window->layout_if_needed();
  EXPECT_EQ(table->number_of_rows(0), 6);
  EXPECT_EQ(table->cell_for_row(IndexPath{0, 0})->text_label()->text(), "0.0");
}

TEST(TableView, ADeletedSectionFadesWithItsHeaderAndLaterSelectionsMoveUp) {
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scoped{clock};
  runloop::RunLoop::main().bind_to_current_thread();
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Rows>();
  rows->counts = {1, 2, 1};
  rows->titles = {"A", "B", "C"};
  rows->attach(*table, rows);
  table->set_allows_multiple_selection(true);
  window->layout_if_needed();
  for (IndexPath ip : {IndexPath{0, 0}, IndexPath{1, 1}, IndexPath{2, 0}})
    table->select_row(ip);
  // These cells and the header are collected by their old positions, before the deletion makes
  // section 1 mean something else.
  std::vector<std::shared_ptr<View>> fading{table->cell_for_row(IndexPath{1, 0}),
                                            table->cell_for_row(IndexPath{1, 1})};
  std::shared_ptr<View> header;
  for (const auto& v : table->subviews()) {
    // The header view is recognised by its frame: section 0 takes 22 + 44 points, so the header of
    // section 1 lies at y = 66 and is 22 high.
    if (v->frame() == table->rect_for_header(1)) header = v;
  }
  ASSERT_TRUE(header);
  fading.push_back(header);
  auto kept = table->cell_for_row(IndexPath{2, 0});

  // Counts and titles must change together, since both are indexed by section.
  rows->counts = {1, 1};
  rows->titles = {"A", "C"};
  table->delete_sections({1}, TableViewRowAnimation::kFade);
  // The selection (1, 1) goes with its section, while (2, 0) becomes (1, 0) because one section
  // before it was removed.
  EXPECT_EQ(table->index_paths_for_selected_rows(), (std::vector<IndexPath>{{0, 0}, {1, 0}}));
  window->layout_if_needed();
  EXPECT_EQ(texts(*table), (std::vector<std::string>{"0.0", "1.0"}));
  for (const auto& v : fading) {
    EXPECT_EQ(v->superview(), table);
    EXPECT_TRUE(v->is_animating());
  }
  EXPECT_FALSE(kept->is_animating()) << "a later section moves up without a fade";
  clock->advance_seconds(TableView::kFadeSeconds);
  runloop::RunLoop::main().run_until_idle();
  // The section header goes through the same clean-up as the cells: detached, with its alpha back
  // at 1.
  for (const auto& v : fading) {
    EXPECT_FALSE(v->superview());
    EXPECT_EQ(v->alpha(), 1);
  }
}

// A background view lies behind the content view whichever came first, fills
// the cell as it is resized, and a new one replaces the old.
TEST(TableView, ACellsBackgroundViewLiesBehindItsContent) {
  auto cell = std::make_shared<TableViewCell>();
  // Asking for the content view first creates it, so the background view has to be inserted
  // beneath an existing subview and cannot simply be appended.
  auto content = cell->content_view();
  auto first = std::make_shared<View>();
  cell->set_background_view(first);
  EXPECT_EQ(cell->subviews().front(), first);
  EXPECT_EQ(cell->subviews().at(1), content);
  cell->set_frame(Rect{0, 0, 600, 80});
  // The background view gets its new size during layout, so the check has to come after this call.
  cell->layout_if_needed();
  EXPECT_EQ(first->frame(), (Rect{0, 0, 600, 80}));
  auto second = std::make_shared<View>();
  cell->set_background_view(second);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(cell->subviews().front(), second);
}

TEST(TableView, SelectionFollowsRowChanges) {
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  auto rows = std::make_shared<Rows>();
  rows->counts = {10};
  rows->attach(*table, rows);
  table->set_allows_multiple_selection(true);
  for (int r : {2, 5, 8})
    table->select_row(IndexPath{0, r});
  // Deleting row 5 drops its selection and moves 8 to 7, while 2 stays. Inserting at row 0 then
  // shifts both by one, giving 3 and 8.
  rows->counts = {9};
  table->delete_rows({IndexPath{0, 5}});
  EXPECT_EQ(table->index_paths_for_selected_rows(), (std::vector<IndexPath>{{0, 2}, {0, 7}}));
  rows->counts = {10};
  table->insert_rows({IndexPath{0, 0}});
  EXPECT_EQ(table->index_paths_for_selected_rows(), (std::vector<IndexPath>{{0, 3}, {0, 8}}));
  // Rows 0 to 3 remain, so the reload keeps the selection of row 3, now the last row, and drops
  // row 8.
  rows->counts = {4};
  table->reload_data();
  EXPECT_EQ(table->number_of_rows(0), 4);
  EXPECT_EQ(table->index_paths_for_selected_rows(), (std::vector<IndexPath>{{0, 3}}));
}

TEST(TableView, ScrollToRowPositions) {
  struct Case {
    TableViewScrollPosition position;
    int row;
    double start;
    double expected;
  };
  // 100 rows of 44 in a 220-high table with a 20-point top inset.
  const Case cases[] = {
      {TableViewScrollPosition::kTop, 10, 0, 420},
      {TableViewScrollPosition::kBottom, 10, 0, 264},
      {TableViewScrollPosition::kMiddle, 10, 0, 342},
      {TableViewScrollPosition::kNone, 10, 0, 264},    // below: just shown at the bottom
      {TableViewScrollPosition::kNone, 10, 1000, 420}, // above: just shown under the inset
      {TableViewScrollPosition::kNone, 10, 300, 300},  // visible: no move
      {TableViewScrollPosition::kTop, 99, 0, 4180},    // clamped to the end
      {TableViewScrollPosition::kTop, 0, 500, -20},    // the inset shows
  };
  // Row 10 spans 440 to 484. kTop puts it below the inset: 440 - 20 = 420. kBottom gives 484 - 220
  // = 264. kMiddle sets its centre, 462, at the middle of the area from 20 to 220, so 462 - 120 =
  // 342. For row 99, 4356 - 20 = 4336 exceeds the largest offset, 4400 - 220 = 4180.
  for (const auto& c : cases) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 220});
    auto rows = std::make_shared<Rows>();
    rows->attach(*table, rows);
    // The inset is set before scrolling because it enters into the target offsets and allows the
    // offset to go down to -20.
    table->set_content_inset(EdgeInsets{20, 0, 0, 0});
    table->set_content_offset(Point{0, c.start});
    table->scroll_to_row(IndexPath{0, c.row}, c.position);
    EXPECT_EQ(table->content_offset().y, c.expected) << int(c.position) << " row " << c.row;
  }
}

TEST(TableView, PullingPastTheTopReachesTheDelegateAndSettlesInTheNewInset) {
  auto window = Window::make(Rect{0, 0, 320, 480});
  window->set_hidden(false);
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
  window->add_subview(table);
  auto rows = std::make_shared<Rows>();
  rows->counts = {3}; // shorter than the table: still pulls
  rows->attach(*table, rows);
  std::vector<double> offsets;
  // Records each offset the table reports, so the test can see the first step of the drag as well
  // as the final position.
  table->on_scroll = [&](ScrollView& s) { offsets.push_back(s.content_offset().y); };

  // Four steps of 20 points. The first already passes the slop, and the offset then counts the
  // full 20 points and not just the part beyond the slop. The whole pull passes the 65-point mark,
  // so the delegate sets the inset as the finger lifts and the table settles there instead of at
  // 0.
  window->drag(Point{100, 100}, Point{100, 180}, 4); // 80 points down
  EXPECT_EQ(rows->log, (std::vector<std::string>{"begin-drag", "end-drag decelerate", "rest"}));
  EXPECT_EQ(offsets.front(),
            -20); // past the slop, the content follows the finger from where it went down
  EXPECT_EQ(table->content_offset().y, -65) << "held open by the inset the delegate set";
  EXPECT_TRUE(rows->log.size() == 3 && rows->log.back() == "rest");

  rows->log.clear();
  table->set_content_inset(EdgeInsets{}); // loading done: the header closes
  table->set_content_offset(Point{0, 0});
  // 30 points stay short of the 65 mark, so the delegate leaves the inset at zero and the table
  // returns to 0. It still reports a deceleration and a rest.
  window->drag(Point{100, 100}, Point{100, 130}, 3); // a short pull snaps back
  EXPECT_EQ(table->content_offset().y, 0);
  EXPECT_EQ(rows->log, (std::vector<std::string>{"begin-drag", "end-drag decelerate", "rest"}));
  EXPECT_TRUE(rows->log.size() == 3);
  // Neither drag may leave a selected row, although both began with a finger going down on one.
  for (const auto& s : table->index_paths_for_selected_rows())
    ADD_FAILURE() << "drag selected " << to_string(s);
}

} // namespace table_view_test
} // namespace platform::ui
