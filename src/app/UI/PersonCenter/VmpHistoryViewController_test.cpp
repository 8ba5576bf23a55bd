// The watch history page deletes one record as a batch of row changes: the
// row left without records and the rows from the touched one on fade, the
// rest of the table is simply shown again; the last record leaves edit mode.

#include "app/UI/PersonCenter/VmpHistoryViewController.h"

#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/UI/PersonCenter/VMPosterTile.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace pui = platform::ui;
using History = VmpPlayHistoryManager::History;

namespace {

class HistoryPageTest : public vmp_test::DbTest {
protected:
  HistoryPageTest() {
    VmpPlayHistoryManager::releaseInstance();
    manager()->loadAllHistorys();
    settle();
    m_window->set_root_view_controller(m_root);
    m_window->make_key_and_visible();
  }
  ~HistoryPageTest() override {
    settle();
    VmpPlayHistoryManager::releaseInstance();
  }
  static std::shared_ptr<VmpPlayHistoryManager> manager() { return VmpPlayHistoryManager::sharedInstance(); }

  // `count` records played now, "r1" the oldest; the page in edit mode.
  std::shared_ptr<VmpHistoryViewController> pageWith(int count) {
    for (int i = 1; i <= count; ++i) {
      auto h = std::make_shared<VmpPlayHistory>();
      h->mediaId = "r" + std::to_string(i);
      h->mediaName = "Media " + std::to_string(i);
      h->mediaModel = "media";
      h->playPositionTime = 10;
      h->mediaDuration = 100;
      manager()->savePlayHistory(h);
    }
    settle();
    auto page = std::make_shared<VmpHistoryViewController>();
    m_root->add_child(page);
    m_root->view()->add_subview(page->view());
    page->loadALlHistory();
    page->editButtonPressed();
    m_window->layout_if_needed();
    return page;
  }
  static std::shared_ptr<VMPosterRowCell> row(VmpHistoryViewController& page, int r) {
    return std::dynamic_pointer_cast<VMPosterRowCell>(page.historyTableView()->cell_for_row(pui::IndexPath{0, r}));
  }

  std::shared_ptr<pui::Window> m_window = pui::Window::make();
  std::shared_ptr<pui::ViewController> m_root = std::make_shared<pui::ViewController>();
};

TEST_F(HistoryPageTest, DeletingARecordFadesTheRowsThatChangeInOneBatch) {
  auto page = pageWith(7); // today: r7 ... r1, rows of 3, 3 and 1
  auto& table = *page->historyTableView();
  ASSERT_EQ(table.number_of_rows(0), 3);
  std::vector<std::shared_ptr<VMPosterRowCell>> before{row(*page, 0), row(*page, 1), row(*page, 2)};
  for (const auto& c : before)
    ASSERT_TRUE(c);
  const auto& touched = before[1]->tile(1); // r3
  touched->deleteButton()->send_actions(pui::ControlEvent::kTouchUpInside);

  EXPECT_TRUE(touched->hidden()) << "the touched item goes at once";
  ASSERT_EQ(page->todayDataArray().size(), 6u);
  EXPECT_EQ(page->todayDataArray()[4]->mediaId, "r2");
  ASSERT_TRUE(manager()->getAllHistorys());
  EXPECT_EQ(manager()->getAllHistorys()->size(), 6u);
  // Six records fill two rows: the third row goes, the touched row shows
  // other records; both fade. The row before the touched one does not.
  EXPECT_FALSE(before[0]->superview());
  for (int r : {1, 2}) {
    EXPECT_EQ(before[size_t(r)]->superview(), page->historyTableView()) << r;
    EXPECT_TRUE(before[size_t(r)]->is_animating()) << r;
  }
  m_window->layout_if_needed();
  EXPECT_EQ(table.number_of_rows(0), 2);
  auto now = row(*page, 1);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->tile(2)->hidden());
  EXPECT_EQ(now->tile(1)->nameLabel()->text(), "Media 2");
  m_clock->advance_seconds(pui::TableView::kFadeSeconds);
  pump();
  for (int r : {1, 2})
    EXPECT_FALSE(before[size_t(r)]->superview()) << r;
  EXPECT_TRUE(page->isEditState()) << "records are left";
}

TEST_F(HistoryPageTest, DeletingTheLastRecordLeavesEditModeAndShowsTheEmptyCover) {
  auto page = pageWith(1);
  auto only = row(*page, 0);
  ASSERT_TRUE(only);
  only->tile(0)->deleteButton()->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(only->is_animating()) << "its row fades";
  EXPECT_TRUE(page->todayDataArray().empty());
  EXPECT_FALSE(page->isEditState());
  EXPECT_TRUE(VMAboutDefaultView::coverViewIsShow(*page->historyTableView()));
  m_window->layout_if_needed();
  EXPECT_EQ(page->historyTableView()->number_of_rows(0), 0);
}

} // namespace
