/*
 * Shows the play history three records to a row, split into today's and earlier ones, and lets the
 * user open, delete or clear them. VmpPlayHistoryManager holds the records; each appearance of the
 * page copies them into m_dataArray and sorts them into m_today and m_other, from which the rows
 * are built. A deletion goes to the manager first and then to all three lists, which must stay in
 * step before the table is updated. m_isEditState decides whether a tap on a tile opens its
 * record.
 */
#include "app/UI/PersonCenter/VmpHistoryViewController.h"

#include "app/UI/PersonCenter/VMPosterTile.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

constexpr std::int32_t kHistoryViewControllerNoHistoryCover = 9;

// Rounds up so that a partly filled row counts: 3 records give 5 / 3 = 1 row, 4 give 6 / 3 = 2,
// and none give 0.
int rowsFor(std::size_t count) { return static_cast<int>((count + 2) / 3); }

std::int64_t nowSeconds() { return static_cast<std::int64_t>(platform::Clock::current()->wall_now().seconds_since_1970); }

// Changes nothing when h is not in the list, so a caller can run it over each list without knowing
// which one holds the record. h must not refer to an element of the list itself, because
// std::remove moves elements while still comparing against it.
void erase(std::vector<VmpHistoryViewController::History>& list, const VmpHistoryViewController::History& h) {
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

} // namespace

void VmpHistoryViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_frame({0, 0, vmuc::kPaneWidth, 713});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier("VmpHistoryViewController");
  auto bar = vmuc::titleBar(vmuc::kPaneWidth, "观看历史");
  view()->add_subview(bar);
  // The button callbacks hold the page weakly, since the buttons sit in the page's own view and a
  // strong capture could keep it alive through them.
  std::weak_ptr<VmpHistoryViewController> weak = self<VmpHistoryViewController>();
  m_editButton = vmuc::button({vmuc::kPaneWidth - 80, 20, 70, 47}, "删除", "historyEditButton", [weak] {
    if (auto self = weak.lock()) self->editButtonPressed();
  });
  m_editButton->set_title_color(vmuc::kOrange);
  bar->add_subview(m_editButton);
  m_deleteAllButton = vmuc::button({vmuc::kPaneWidth - 180, 20, 90, 47}, "全部删除", "historyDeleteAllButton", [weak] {
    if (auto self = weak.lock()) self->deleteAllButtonPressed();
  });
  m_deleteAllButton->set_title_color(vmuc::kOrange);
  m_deleteAllButton->set_hidden(true);
  bar->add_subview(m_deleteAllButton);

  m_table = std::make_shared<pui::TableView>(
      pui::Rect{0, vmuc::titleBarHeight(), vmuc::kPaneWidth, 713 - vmuc::titleBarHeight()}, pui::TableViewStyle::kGrouped);
  m_table->set_background_color(pui::Color::white());
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_allows_selection(false);
  m_table->set_identifier("historyTableView");
  auto self = weak.lock();
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  view()->add_subview(m_table);
  VmpPlayHistoryManager::sharedInstance()->setUIdelegate(std::shared_ptr<VmpPlayHistoryUIdelegate>(self, self.get()));
  // The records' pictures are refreshed from the web once, when the first
  // history page of the process loads (the manager keeps it to once per
  // installation on Wi-Fi).
  static bool s_picturesRefreshed = false;
  if (!s_picturesRefreshed) {
    s_picturesRefreshed = true;
    VmpPlayHistoryManager::sharedInstance()->updateMediaInfo();
  }
}

void VmpHistoryViewController::view_will_appear(bool) {
  // A page that comes back in edit mode leaves it first; the toggle also resets the button titles
  // and redraws the tiles.
  if (m_isEditState) editButtonPressed();
  std::weak_ptr<VmpHistoryViewController> weak = self<VmpHistoryViewController>();
  // The load runs later on the main run loop, after this call has returned, and is skipped if the
  // page is gone by then.
  platform::runloop::RunLoop::main().perform_after(platform::seconds(0.01), this, [weak] {
    if (auto self = weak.lock()) self->loadALlHistory();
  });
}

void VmpHistoryViewController::loadALlHistory() {
  const auto& all = VmpPlayHistoryManager::sharedInstance()->getAllHistorys();
  // Works on a copy, so deletions here do not touch the manager's list; no list at all counts as
  // an empty one.
  m_dataArray = all ? *all : std::vector<History>{};
  // Taken once, so that one load sorts all its records against the same day even if midnight
  // passes meanwhile.
  const std::string today = VmpHistoryDateText(nowSeconds());
  m_today.clear();
  m_other.clear();
  for (const auto& h : m_dataArray) {
    if (!h) continue;
    (VmpHistoryIsToday(h->startPlayTime(), today) ? m_today : m_other).push_back(h);
  }
  // Without a table the lists are still filled; only the display is skipped.
  if (!m_table) return;
  if (m_dataArray.empty()) {
    showEmptyCover();
  } else {
    VMAboutDefaultView::hideCoverView(*m_table);
  }
  m_table->reload_data();
}

void VmpHistoryViewController::showEmptyCover() {
  if (m_table)
    VMAboutDefaultView::showDefautViewOnView(*m_table, kHistoryViewControllerNoHistoryCover);
}

int VmpHistoryViewController::number_of_rows(pui::TableView&, int s) {
  return s == 0 || s == 1 ? rowsFor(section(s).size()) : 0;
}

double VmpHistoryViewController::height_for_header(pui::TableView&, int s) {
  // An empty section gets a sliver of height instead of 30 and, in view_for_header, no view, so
  // its title vanishes with its last record.
  return (s == 0 || s == 1) && !section(s).empty() ? 30 : 0.0001;
}

std::shared_ptr<pui::View> VmpHistoryViewController::view_for_header(pui::TableView&, int s) {
  if ((s != 0 && s != 1) || section(s).empty()) return nullptr;
  auto header = std::make_shared<pui::View>(pui::Rect{0, 0, vmuc::kPaneWidth, 30});
  auto mark = std::make_shared<pui::View>(pui::Rect{22, 8, 4, 16});
  mark->set_background_color(vmuc::kOrange);
  header->add_subview(mark);
  header->add_subview(vmuc::label({32, 0, 60, 30}, s == 0 ? "今天" : "更早", pui::Font::system(17),
                                  pui::Color::white(0.2)));
  if (s == 0) {
    const std::string date = VmpHistoryDateText(nowSeconds()); // yyyy-MM-dd
    // Cuts year, month and day at offsets 0, 5 and 8, so the text must keep the yyyy-MM-dd layout;
    // leading zeros stay. A text shorter than a start offset would make substr throw.
    const std::string text = "（" + date.substr(0, 4) + "年" + date.substr(5, 2) + "月" + date.substr(8, 2) + "日）";
    header->add_subview(vmuc::label({70, 0, 300, 30}, text, pui::Font::system(13), pui::Color::white(0.6)));
  }
  return header;
}

std::shared_ptr<pui::TableViewCell> VmpHistoryViewController::cell_for_row(pui::TableView& table,
                                                                           const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMPosterRowCell>(table.dequeue_reusable_cell(kCellIdentifier));
  if (!cell) cell = VMPosterRowCell::make(kCellIdentifier, 22, 180, 203);
  const auto& list = section(ip.section);
  const std::size_t first = static_cast<std::size_t>(ip.row) * 3;
  // With 5 records, row 1 starts at 3 and shows min(3, 2) = 2 tiles. The comparison comes first
  // because the sizes are unsigned and list.size() - first would wrap around for a row past the
  // end.
  const std::size_t count = first < list.size() ? std::min<std::size_t>(3, list.size() - first) : 0;
  cell->showTiles(count);
  std::weak_ptr<VmpHistoryViewController> weak = self<VmpHistoryViewController>();
  for (std::size_t k = 0; k < count; ++k) {
    // Copied so that the callbacks keep their own record, whatever happens to the lists or their
    // order later.
    const History h = list[first + k];
    const auto& tile = cell->tile(k);
    tile->setPicture(h->still.empty() ? h->poster : h->still);
    tile->setName(VmpHistoryItemName(*h));
    tile->setBadge(VmpHistoryWatchedText(h->playPositionTime, h->mediaDuration));
    tile->setEditing(m_isEditState);
    tile->onTap = [weak, h] {
      if (auto self = weak.lock()) self->historyItemTouched(h);
    };
    // The tile owns this callback, so a strong pointer to the tile inside it would form a cycle.
    // Section and row are those at drawing time and hold only until the rows shift, which is why
    // updateHistoryTable ends with a full reload.
    std::weak_ptr<VMPosterTile> weakTile = tile;
    tile->onDelete = [weak, weakTile, h, section = std::int64_t{ip.section}, row = std::int64_t{ip.row}] {
      if (auto tile = weakTile.lock()) tile->set_hidden(true); // at once, before the row fades
      if (auto self = weak.lock()) self->historyItemDeleteButtonTouched(h, section, row);
    };
  }
  return cell;
}

void VmpHistoryViewController::editButtonPressed() {
  // Blocks only entering: edit mode cannot start without records, but a page already in it can
  // still leave once the list is empty.
  if (!m_isEditState && m_dataArray.empty()) return;
  m_isEditState = !m_isEditState;
  m_editButton->set_title(m_isEditState ? "完成" : "删除");
  m_deleteAllButton->set_hidden(!m_isEditState);
  m_table->reload_data();
}

// Does not reload the table, unlike editButtonPressed, so use it where no tiles remain to be
// redrawn or the caller reloads.
void VmpHistoryViewController::leaveEditMode() {
  m_isEditState = false;
  m_editButton->set_title("删除");
  m_deleteAllButton->set_hidden(true);
}

void VmpHistoryViewController::historyItemTouched(const History& h) {
  if (m_isEditState || !h) return;
  // The hook may be unset and may return no page; either way the tap does nothing.
  auto& make = VMUserCenterHooks::shared().makeMediaPage;
  if (auto page = make ? make(h->mediaId, h->mediaModel, "", h->mediaName) : nullptr) pushModlePage(page, true);
}

void VmpHistoryViewController::historyItemDeleteButtonTouched(const History& h, std::int64_t sectionNumber,
                                                              std::int64_t rowNumber) {
  if (!h) return;
  // The lists are shortened before updateHistoryTable runs, because it works out the rows from
  // what is left.
  VmpPlayHistoryManager::sharedInstance()->deleteHistory(h);
  erase(m_dataArray, h);
  erase(m_today, h);
  erase(m_other, h);
  updateHistoryTable(sectionNumber, rowNumber);
  if (m_dataArray.empty()) {
    leaveEditMode();
    showEmptyCover();
  }
}

// Expects one record to have just been erased from the given section, with rowNumber the row it
// stood in. Any other section number gets only the full reload.
void VmpHistoryViewController::updateHistoryTable(std::int64_t sectionNumber, std::int64_t rowNumber) {
  if (!m_table) return;
  if (sectionNumber == 0 || sectionNumber == 1) {
    const auto& list = section(static_cast<int>(sectionNumber));
    // Rows left after the deletion, which is also the old index of a row that has emptied. From 4
    // records to 3, rows is 1 and row 1 goes; from 5 to 4, rows is 2 and none goes. Reloaded rows
    // stay below this number, so no row is both deleted and reloaded.
    const int rows = rowsFor(list.size());
    m_table->begin_updates();
    // The records after the deleted one move up a place: the row that no
    // longer has any goes, the rows from the touched one on show new ones.
    if (list.size() % 3 == 0)
      m_table->delete_rows({pui::IndexPath{static_cast<int>(sectionNumber), rows}}, pui::TableViewRowAnimation::kFade);
    std::vector<pui::IndexPath> changed;
    for (std::int64_t r = rowNumber; r < rows; ++r)
      changed.push_back(pui::IndexPath{static_cast<int>(sectionNumber), static_cast<int>(r)});
    if (!changed.empty()) m_table->reload_rows(changed, pui::TableViewRowAnimation::kFade);
    m_table->end_updates();
  }
  // Draws the tiles again so that their delete callbacks carry current positions, and asks again
  // for the headers, one of which may have lost its last record.
  m_table->reload_data();
}

void VmpHistoryViewController::deleteAllButtonPressed() {
  auto alert = pui::AlertController::make("", kClearMessage);
  std::weak_ptr<VmpHistoryViewController> weak = self<VmpHistoryViewController>();
  alert->add_action("不清空", pui::AlertController::ActionStyle::kCancel, {});
  alert->add_action("清空", pui::AlertController::ActionStyle::kDefault, [weak] {
    if (auto self = weak.lock()) self->clearAll();
  });
  // The alert is presented from the window's root controller; while the page is in no window,
  // nothing is shown and nothing is deleted.
  auto window = view()->window();
  if (auto host = window ? window->root_view_controller() : nullptr) host->present(alert, true);
}

void VmpHistoryViewController::clearAll() {
  VmpPlayHistoryManager::sharedInstance()->deleteAllHistory();
  // The lists are emptied before the edit button is toggled, because that reloads the table and
  // must find no records to draw.
  m_today.clear();
  m_other.clear();
  m_dataArray.clear();
  showEmptyCover();
  editButtonPressed();
  if (m_isEditState) leaveEditMode(); // nothing left: the button would not leave
  m_table->reload_data();
}
