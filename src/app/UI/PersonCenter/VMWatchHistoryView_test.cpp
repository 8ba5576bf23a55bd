// The pop-up watch history's panel: groups by the time since each play,
// deleting rows and whole groups, edit mode and clearing with its
// confirmation; and the controller's opening of a record's media page.

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMWatchHistoryView.h"
#include "app/UI/PersonCenter/VMWatchHistoryViewController.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VMPageNavigation.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

#include <ctime>

namespace pui = platform::ui;
using History = VmpPlayHistoryManager::History;

namespace {

// Takes the controller's place and writes each call as text into one log, so a test can check the
// order between different kinds of call, such as "empty" before "delete c". It dereferences the
// records, so they must not be null.
class Recorder : public VMWatchHistoryDelegate {
public:
  void deleteOneHistory(const History& h) override { log.push_back("delete " + h->mediaId); }
  void deleteAllHistory() override { log.push_back("delete all"); }
  void didSelectHistoryData(const History& h) override { log.push_back("open " + h->mediaId); }
  void showNoWatchHistoryView(VMWatchHistoryView&) override { log.push_back("empty"); }
  std::vector<std::string> log;
};

class WatchHistoryTest : public WidgetsTest {
protected:
  // A record played `ago` seconds before the clock's now.
  History record(const std::string& id, std::int64_t ago, double position = 30) {
    // Counts back from the platform clock, the same source the fixture's tests run on, and drops
    // fractions of a second. The result goes in as local time text: at 10:00:00, an `ago` of 3600
    // gives a play time of 09:00:00.
    const std::time_t t =
        static_cast<std::time_t>(platform::Clock::current()->wall_now().seconds_since_1970) -
        static_cast<std::time_t>(ago);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    auto h = std::make_shared<VmpPlayHistory>();
    h->mediaId = id;
    h->mediaName = "Media " + id;
    h->mediaModel = "media";
    h->setStartPlayTime(buf);
    h->playPositionTime = position;
    return h;
  }
  std::shared_ptr<VMWatchHistoryView> panel(const std::vector<History>& list) {
    auto p = VMWatchHistoryView::make({0, 10, 774, 600}, list, m_recorder);
    rootView().add_subview(p);
    // Layout and pump come before the return so that the rows have their cells and cell() can find
    // them.
    p->layout_if_needed();
    pump();
    return p;
  }
  std::shared_ptr<VMWatchHistoryTabCell> cell(VMWatchHistoryView& p, int section, int row) {
    // Gives null when there is no cell or it has another class, which is why some tests assert on
    // the result before using it.
    return std::dynamic_pointer_cast<VMWatchHistoryTabCell>(
        p.historyTab->cell_for_row({section, row}));
  }
  // The panel holds its delegate weakly, so the fixture has to keep the recorder alive for the
  // whole test.
  std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

// The groups go by elapsed seconds, not by calendar day: 23 h 59 min (86340 s) is still "今天",
// exactly 86400 s is "昨天" and 172800 s is "更早". A position of -1 reads as watched to the end, and
// 5000 s is 1 h 23 min 20 s, shown without the seconds.
TEST_F(WatchHistoryTest, GroupsByTimeSincePlayAndShowsHowFarItWasWatched) {
  auto p = panel({record("a", 23 * 3600 + 59 * 60, -1), record("b", 86400, 5000),
                  record("c", 2 * 86400, 60), record("d", 3600)});
  EXPECT_EQ(p->allTimeDataList(), (std::vector<std::string>{"今天", "昨天", "更早"}));
  ASSERT_EQ(p->historyTab->number_of_sections(), 3);
  EXPECT_EQ(p->historyTab->number_of_rows(0), 2) << "a and d, in the manager's order";
  auto first = cell(*p, 0, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->titleLabel->text(), "Media a");
  EXPECT_EQ(first->timeLabel->text(), "已看完");
  EXPECT_EQ(cell(*p, 1, 0)->timeLabel->text(), "观看至1小时23分钟");
  EXPECT_TRUE(first->deleteBtn->hidden());
  EXPECT_FALSE(p->historyButton->hidden());

  // A group without records gets neither a heading nor a section, so "更早" is the first section
  // here.
  auto only = panel({record("e", 5 * 86400)});
  EXPECT_EQ(only->allTimeDataList(), (std::vector<std::string>{"更早"}));
}

// The pixels of the cell's title that are drawn in the orange of a press.
int watchHistoryOrangePixels(VMWatchHistoryTabCell& row) {
  const auto picture = pui::Renderer::render(row, pui::Color::white());
  // The picture is of the whole row, so the title's bounds are converted to the row's co-ordinates
  // before its pixels are scanned.
  const pui::Rect title = row.titleLabel->convert_rect_to(row.titleLabel->bounds(), &row);
  int orange = 0;
  for (int y = int(title.min_y()); y < int(title.max_y()); ++y) {
    for (int x = int(title.min_x()); x < int(title.max_x()); ++x) {
      const auto p = picture.pixel(x, y);
      // The pressed colour, 247/110/0 at 0.9 over white, comes out near 248/125/26 and passes each
      // limit. The resting grey (85) fails on red and white (255) fails on green; blends of the
      // two have equal channels and so cannot have red above 200 with green below 170.
      if (p.r > 200 && p.g > 90 && p.g < 170 && p.b < 110) ++orange;
    }
  }
  return orange;
}

TEST_F(WatchHistoryTest, AFingerOnARowTurnsItsTitleOrangeUntilItLiftsMovesOrDrags) {
  auto a = record("a", 10);
  // The name must overflow the label, or clipping and truncating would look the same.
  a->mediaName = "A name far too long for the row's title label, which is 233 points wide";
  auto p = panel({a, record("b", 20)});
  auto row = cell(*p, 0, 0);
  ASSERT_TRUE(row);
  const pui::Color grey = pui::Color::white(85 / 255.0);
  const pui::Color pressed = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0, 0.9);
  // A null target converts to the window's co-ordinates, which the simulated touches use.
  const pui::Point on = row->convert_point_to({150, 30}, nullptr);
  auto expectRestored = [&](const char* when) {
    EXPECT_EQ(row->titleLabel->text_color(), grey) << when;
    EXPECT_EQ(row->titleLabel->line_break_mode(), pui::LineBreakMode::kTruncateTail) << when;
  };

  // Held: orange at 0.9, cut off at the edge instead of truncated; nothing opens yet.
  m_window->touch_down(0, on);
  EXPECT_EQ(row->titleLabel->text_color(), pressed);
  EXPECT_EQ(row->titleLabel->line_break_mode(), pui::LineBreakMode::kClip);
  EXPECT_GT(watchHistoryOrangePixels(*row), 20) << "drawn orange while held";
  EXPECT_TRUE(m_recorder->log.empty());
  // Lifted: restored, and the list selects the row as usual.
  m_window->touch_up(0, on);
  expectRestored("after lifting");
  EXPECT_EQ(watchHistoryOrangePixels(*row), 0);
  EXPECT_EQ(m_recorder->log, (std::vector<std::string>{"open a"}));

  // Any move restores it; a drag scrolls the list and opens nothing.
  m_recorder->log.clear();
  m_window->touch_down(0, on);
  // Even 3 points restore the title, while the 40 points further down are there to make the list
  // scroll, so that lifting the finger selects nothing.
  m_window->touch_move(0, {on.x, on.y + 3});
  expectRestored("after a move");
  m_window->touch_move(0, {on.x, on.y + 40});
  m_window->touch_up(0, {on.x, on.y + 40});
  expectRestored("after a drag");
  EXPECT_TRUE(m_recorder->log.empty());

  // A cancelled touch restores it.
  pump();
  // The drag above scrolled the list, so it goes back to the top and the cell is fetched again
  // before its position is used.
  p->historyTab->set_content_offset({0, 0});
  p->layout_if_needed();
  row = cell(*p, 0, 0);
  m_window->touch_down(0, row->convert_point_to({150, 30}, nullptr));
  EXPECT_EQ(row->titleLabel->text_color(), pressed);
  m_window->touch_cancel();
  expectRestored("after a cancel");

  // The delete button keeps its press: the title stays grey and the record goes.
  p->BtnTouchUpInside();
  pump();
  p->layout_if_needed();
  row = cell(*p, 0, 1);
  m_window->touch_down(0, row->deleteBtn->convert_point_to({15, 15}, nullptr));
  EXPECT_EQ(row->titleLabel->text_color(), grey);
  m_window->touch_up(0, row->deleteBtn->convert_point_to({15, 15}, nullptr));
  // The log was last cleared before the drag, so this exact match also proves that neither the
  // cancelled touch nor the press on the button opened a record.
  EXPECT_EQ(m_recorder->log, (std::vector<std::string>{"delete b"}));
}

TEST_F(WatchHistoryTest, DeletingRowsThenGroupsThenTheLastRecordShowsTheEmptyView) {
  auto p = panel({record("a", 10), record("b", 20), record("c", 3 * 86400)});
  p->BtnTouchUpInside();
  EXPECT_TRUE(p->isTableEditing());
  EXPECT_EQ(p->historyButton->current_title(), "完成");
  EXPECT_FALSE(p->clearBtn->hidden());
  pump();
  p->layout_if_needed();
  ASSERT_FALSE(cell(*p, 0, 0)->deleteBtn->hidden());

  // The cell is held here because cell() looks rows up by their current place and could not find
  // it once the row is gone.
  auto deleted = cell(*p, 0, 1);
  deleted->deleteBtn->send_actions(pui::ControlEvent::kTouchUpInside);
  // The row count drops at once, while the removed cell is still fading.
  EXPECT_EQ(p->historyTab->number_of_rows(0), 1);
  // The deleted row fades out where it was.
  EXPECT_EQ(deleted->superview(), p->historyTab);
  EXPECT_TRUE(deleted->is_animating());
  p->layout_if_needed();
  auto last = cell(*p, 0, 0);
  // The header of "今天": the view drawn at its section's top.
  std::shared_ptr<pui::View> header;
  // Taken before the delete, since section 0 stands for another group afterwards. Headers have no
  // name to look up, so the loop finds the one that is not a cell and fills this rectangle.
  const pui::Rect headerRect = p->historyTab->rect_for_header(0);
  for (const auto& v : p->historyTab->subviews()) {
    if (!std::dynamic_pointer_cast<pui::TableViewCell>(v) && v->frame() == headerRect) header = v;
  }
  ASSERT_TRUE(header);
  last->deleteCell(); // the group's last row: its section goes, header and all, fading
  EXPECT_EQ(p->allTimeDataList(), (std::vector<std::string>{"更早"}));
  EXPECT_TRUE(last->is_animating());
  EXPECT_EQ(header->superview(), p->historyTab);
  EXPECT_TRUE(header->is_animating());
  // The alpha already holds its final value while the fade is still running.
  EXPECT_EQ(header->alpha(), 0);
  EXPECT_EQ(p->historyTab->number_of_sections(), 1);
  EXPECT_TRUE(p->isTableEditing());
  p->layout_if_needed();
  // With "今天" gone, "更早" has moved up to section 0, so this is record c.
  cell(*p, 0, 0)->deleteCell();
  // For the last record the panel asks for the empty view before it reports the delete, so a
  // delegate must not expect the record to be gone from the store when "empty" arrives.
  EXPECT_EQ(m_recorder->log,
            (std::vector<std::string>{"delete b", "delete a", "empty", "delete c"}));
  EXPECT_FALSE(p->isTableEditing());
  EXPECT_EQ(p->historyButton->current_title(), "编辑");
  EXPECT_TRUE(p->clearBtn->hidden());
  EXPECT_EQ(p->historyTab->number_of_sections(), 0);
  EXPECT_TRUE(p->historyButton->hidden());
  EXPECT_EQ(p->historyTab->frame().origin.y, VMWatchHistoryView::kEmptyListTop);
  // With no records left, the edit button's handler must not enter edit mode.
  p->BtnTouchUpInside();
  EXPECT_FALSE(p->isTableEditing()) << "nothing to edit";
}

// While a finger is on the list (not yet dragging), or the list is
// dragged, a delete is ignored.
TEST_F(WatchHistoryTest, ADeleteWhileTheListIsTouchedOrDraggedIsIgnored) {
  auto p = panel({record("a", 10), record("b", 20)});
  p->BtnTouchUpInside();
  pump();
  p->layout_if_needed();
  // Converted to the window's co-ordinates for the touch, which lands 5 points inside the list's
  // bottom edge.
  const pui::Rect r = p->historyTab->convert_rect_to(p->historyTab->bounds(), nullptr);
  const pui::Point on{r.mid_x(), r.max_y() - 5};
  m_window->touch_down(1, on);
  ASSERT_TRUE(p->historyTab->tracking());
  // Called directly, because the finger on the list is the condition being tested.
  cell(*p, 0, 0)->deleteCell();
  EXPECT_EQ(p->historyTab->number_of_rows(0), 2);
  m_window->touch_up(1, on);
  EXPECT_FALSE(p->historyTab->tracking());
  // Tracking has ended by now, so this checks dragging as a condition of its own.
  ASSERT_TRUE(p->historyTab->begin_dragging());
  cell(*p, 0, 0)->deleteCell();
  EXPECT_EQ(p->historyTab->number_of_rows(0), 2);
  p->historyTab->end_dragging();
  // Once the list is at rest the same call works. The single log entry shows that the two ignored
  // calls were neither reported nor kept for later.
  cell(*p, 0, 0)->deleteCell();
  EXPECT_EQ(p->historyTab->number_of_rows(0), 1);
  EXPECT_EQ(m_recorder->log, (std::vector<std::string>{"delete a"}));
}

TEST_F(WatchHistoryTest, ClearAsksFirstAndCancelKeepsEverything) {
  auto p = panel({record("a", 10), record("b", 90000)});
  p->BtnTouchUpInside();
  // The answers are passed straight to the handler, with no alert on screen yet; index 0 must
  // leave the records, the sections and edit mode as they were. Record b, 90000 s or 25 h old,
  // makes the second section.
  p->alertClickedButtonAtIndex(0); // "取消"
  EXPECT_TRUE(p->isTableEditing());
  EXPECT_EQ(p->historyTab->number_of_sections(), 2);
  EXPECT_TRUE(m_recorder->log.empty());
  p->clearBtnClicked();
  pump();
  auto alert = std::dynamic_pointer_cast<pui::AlertController>(m_root->presented_view_controller());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), VMWatchHistoryView::kClearTitle);
  p->alertClickedButtonAtIndex(1); // "确定"
  // Clearing keeps the same order as deleting the last record: first the empty view, then the
  // report to the delegate.
  EXPECT_EQ(m_recorder->log, (std::vector<std::string>{"empty", "delete all"}));
  EXPECT_FALSE(p->isTableEditing());
  EXPECT_EQ(p->historyTab->number_of_sections(), 0);

  // A media page went away and new records exist: the list comes back.
  p->reloadTableView({record("n", 5)});
  EXPECT_EQ(p->historyTab->number_of_sections(), 1);
  // The empty state had moved the list down to 70; records bring it back to 59 and take the cover
  // off.
  EXPECT_EQ(p->historyTab->frame().origin.y, VMWatchHistoryView::kListTop);
  EXPECT_FALSE(VMAboutDefaultView::coverViewIsShow(*p->historyTab));
}

TEST_F(WatchHistoryTest, ARowOpensItsMediaPageByModel) {
  struct Opened {
    std::string mid, type, channel, name;
  };
  std::vector<Opened> opened;
  // The hooks are shared by the whole process, so they are copied here and put back below.
  auto saved = VMUserCenterHooks::shared();
  VMUserCenterHooks::shared().makeMediaPage = [&](const std::string& mid, const std::string& type,
                                                  const std::string& channel,
                                                  const std::string& name) {
    opened.push_back({mid, type, channel, name});
    // A null page makes the controller stop before it pushes, so only the arguments are tested and
    // no navigation is needed.
    return std::shared_ptr<pui::ViewController>();
  };
  auto controller = std::make_shared<VMWatchHistoryViewController>();
  auto media = record("m1", 10);
  media->mtype = "c7";
  auto video = record("v1", 10);
  video->mediaModel = "video";
  controller->didSelectHistoryData(media);
  controller->didSelectHistoryData(video);
  // Restored before the assertions: a failed ASSERT_EQ leaves the test at once, and the hook would
  // go on referring to the local `opened`.
  VMUserCenterHooks::shared() = saved;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].type, "mplay");
  EXPECT_EQ(opened[0].channel, "c7");
  EXPECT_EQ(opened[0].name, "Media m1"); // the page's title before its profile arrives
  EXPECT_EQ(opened[1].type, "vplay");
}

// The chosen record's page opens over the page that holds the pop-up; the
// pop-up stays as it was, so back from the media page the person finds the
// history where they left it.
TEST_F(WatchHistoryTest, OpeningARecordLeavesThePopupOpen) {
  auto savedHooks = VMUserCenterHooks::shared();
  auto savedNavigation = VMPageNavigation::shared().pushModlePage;
  std::vector<std::shared_ptr<pui::ViewController>> pushed;
  VMUserCenterHooks::shared().makeMediaPage = [](const std::string&, const std::string&,
                                                 const std::string&, const std::string&) {
    return std::make_shared<pui::ViewController>();
  };
  VMPageNavigation::shared().pushModlePage = [&](const auto& page, bool) {
    pushed.push_back(page);
  };
  auto controller = std::make_shared<VMWatchHistoryViewController>();
  controller->init();
  // This first use of view() also loads it, which creates the backdrop button checked at the end.
  EXPECT_FALSE(controller->view()->hidden());
  controller->didSelectHistoryData(record("m1", 10));
  VMUserCenterHooks::shared() = savedHooks;
  VMPageNavigation::shared().pushModlePage = savedNavigation;
  EXPECT_EQ(pushed.size(), 1u);
  // vmCloseView() would hide the view and switch off the backdrop's touches, so these two checks
  // together show that it was not called.
  EXPECT_FALSE(controller->view()->hidden());
  EXPECT_TRUE(controller->blackButton()->user_interaction_enabled());
}

} // namespace
