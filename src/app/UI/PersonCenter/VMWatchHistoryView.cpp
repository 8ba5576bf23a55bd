/*
 * Shows the watch history as a panel with one table section for each age group that has records.
 * changeNewDataList sorts records into the three buckets of m_dataList, then initAllDataList
 * copies the filled ones to m_allDataList and their titles to m_allTimeDataList, the two lists the
 * table callbacks read by section. Rows report a delete tap to the panel, which changes its lists,
 * updates the table and tells its delegate. Reloading, clearing and deleting must keep the buckets
 * and both section lists in step.
 */
#include "app/UI/PersonCenter/VMWatchHistoryView.h"

#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <numeric>

namespace pui = platform::ui;

namespace {

const pui::Color kGrey85 = pui::Color::white(85 / 255.0);
const pui::Color kGrey153 = pui::Color::white(153 / 255.0);
const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const pui::Color kPressedTitle = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0, 0.9);

std::int64_t watchHistoryViewNowSeconds() {
  return static_cast<std::int64_t>(platform::Clock::current()->wall_now().seconds_since_1970);
}

} // namespace

// ---------------------------------------------------------------- row

VMWatchHistoryTabCell::VMWatchHistoryTabCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

// cell_for_row calls this once, right after creating a cell, and not for a dequeued one; a second
// call would add every subview again.
void VMWatchHistoryTabCell::build() {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  titleLabel = vmuc::label({60, 10, 233, 20}, "", pui::Font::system(15), kGrey85);
  titleLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  content_view()->add_subview(titleLabel);
  timeLabel = vmuc::label({60, 32, 233, 18}, "", pui::Font::system(13), kGrey153);
  content_view()->add_subview(timeLabel);
  const double scale = platform::foundation::Device::current().screen().scale;
  // At scale 2 half a point is one physical pixel; other scales get a full point.
  auto line = std::make_shared<pui::View>(pui::Rect{60, 58, 233, scale == 2 ? 0.5 : 1});
  line->set_background_color(pui::Color::white(211 / 255.0));
  content_view()->add_subview(line);
  // The cell owns the button and the button owns its action, so a strong pointer captured here
  // would keep the cell alive for good.
  std::weak_ptr<VMWatchHistoryTabCell> weak = self<VMWatchHistoryTabCell>();
  deleteBtn = vmuc::button({700, 15, 30, 30}, "", "watchHistoryDelete", [weak] {
    if (auto me = weak.lock()) me->deleteCell();
  });
  deleteBtn->set_image(VmpImageNamed("history_delete.png"));
  deleteBtn->set_hidden(true);
  content_view()->add_subview(deleteBtn);
}

// Runs for new and reused cells alike, so it sets everything that depends on the row. `number` is
// the row counted over all sections and only goes into the button's identifier.
void VMWatchHistoryTabCell::setContentWithHistory(const VmpPlayHistoryManager::History& history,
                                                  bool editing, int number) {
  pui::Animator::animate(0.5, [&] {
    deleteBtn->set_hidden(!editing);
    auto f = titleLabel->frame();
    // The title narrows from 233 to 180 points while the delete button is shown and gets its width
    // back afterwards.
    titleLabel->set_frame({f.origin.x, f.origin.y, editing ? 180.0 : 233.0, f.size.height});
  });
  deleteBtn->set_identifier("watchHistoryDelete:" + std::to_string(number));
  historyEntity = history;
  // A null history blanks both texts, otherwise a reused cell would go on showing its former
  // record.
  titleLabel->set_text(history ? history->showName() : "");
  timeLabel->set_text(
      history ? VMWatchHistoryPlayTime(static_cast<std::int64_t>(history->playPositionTime)) : "");
}

void VMWatchHistoryTabCell::deleteCell() {
  // The cell hands over itself instead of a row number, because rows shift when others are
  // deleted; the panel looks up the current position.
  if (auto d = historyCellDelegate.lock()) d->deleteHistory(*this);
}

void VMWatchHistoryTabCell::touches_began(const std::vector<pui::TouchPoint>& touches) {
  // The label exists only after build, so a touch before that has nothing to restyle.
  if (titleLabel) {
    titleLabel->set_text_color(kPressedTitle);
    titleLabel->set_line_break_mode(pui::LineBreakMode::kClip);
  }
  TableViewCell::touches_began(touches);
}

void VMWatchHistoryTabCell::touches_moved(const std::vector<pui::TouchPoint>& touches) {
  // Any movement ends the pressed look, so a drag that turns into scrolling does not leave the
  // title orange.
  restoreTitleLabel();
  TableViewCell::touches_moved(touches);
}

void VMWatchHistoryTabCell::touches_ended(const std::vector<pui::TouchPoint>& touches) {
  restoreTitleLabel();
  TableViewCell::touches_ended(touches);
}

void VMWatchHistoryTabCell::touches_cancelled(const std::vector<pui::TouchPoint>& touches) {
  restoreTitleLabel();
  TableViewCell::touches_cancelled(touches);
}

// Undoes both changes made in touches_began; it may run repeatedly for one touch without harm.
void VMWatchHistoryTabCell::restoreTitleLabel() {
  if (!titleLabel) return;
  titleLabel->set_text_color(kGrey85);
  titleLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
}

// ---------------------------------------------------------------- panel

std::shared_ptr<VMWatchHistoryView>
VMWatchHistoryView::make(const pui::Rect& frame, const std::vector<History>& list,
                         std::weak_ptr<VMWatchHistoryDelegate> delegate) {
  // The shared pointer has to exist before allocAll, which asks the panel for a pointer to itself.
  // The lists are filled first, so the table finds its data as soon as it is connected.
  auto v = std::make_shared<VMWatchHistoryView>(frame);
  v->set_identifier("watchHistoryPanel");
  v->m_delegate = std::move(delegate);
  v->changeNewDataList(list);
  v->initAllDataList();
  v->allocAll();
  return v;
}

// Appends to the buckets, so a caller with old content clears them first. Records keep their order
// from `list` within a group.
void VMWatchHistoryView::changeNewDataList(const std::vector<History>& list) {
  // Read once, so that all records are judged against the same moment.
  const std::int64_t now = watchHistoryViewNowSeconds();
  for (const auto& h : list) {
    if (!h) continue;
    // The group's enum value is the bucket index, and initAllDataList casts it back; reordering
    // the enum would reorder the sections.
    m_dataList[static_cast<int>(VMWatchHistoryGroupOf(h->startPlayTime(), now))].push_back(h);
  }
}

void VMWatchHistoryView::initAllDataList() {
  for (int g = 0; g < 3; ++g) {
    // An empty group gets no section, so a section index is not a group index: with old records
    // only, section 0 is titled "更早".
    if (m_dataList[g].empty()) continue;
    // This is a copy, which is why a deletion has to remove the record from m_dataList as well.
    m_allDataList.push_back(m_dataList[g]);
    m_allTimeDataList.push_back(VMWatchHistoryGroupTitle(static_cast<VMWatchHistoryGroup>(g)));
  }
}

void VMWatchHistoryView::allocAll() {
  const double w = bounds().size.width, h = bounds().size.height;
  historyLabel =
      vmuc::label({0, 28, w, 20}, "观看历史", pui::Font::system(17), pui::Color::white(0.1));
  historyLabel->set_text_alignment(pui::TextAlignment::kCenter);
  add_subview(historyLabel);
  std::weak_ptr<VMWatchHistoryView> weak = self<VMWatchHistoryView>();
  historyButton = vmuc::button({714, 22, 50, 30}, "编辑", "watchHistoryEdit", [weak] {
    if (auto me = weak.lock()) me->BtnTouchUpInside();
  });
  historyButton->set_title_color(kOrange);
  add_subview(historyButton);
  historyTab = std::make_shared<pui::TableView>(pui::Rect{0, kListTop, w, h - kListTop});
  historyTab->set_identifier("watchHistoryList");
  historyTab->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  historyTab->set_background_color(pui::Color::clear());
  auto me = weak.lock();
  // The aliasing constructor yields a pointer to the interface that shares the panel's reference
  // count instead of starting a second one.
  historyTab->set_data_source(std::shared_ptr<pui::TableViewDataSource>(me, me.get()));
  historyTab->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(me, me.get()));
  add_subview(historyTab);
  clearBtn = vmuc::button({474, 22, 50, 30}, "清空", "watchHistoryClear", [weak] {
    if (auto me = weak.lock()) me->clearBtnClicked();
  });
  clearBtn->set_title_color(kOrange);
  clearBtn->set_title_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0, 0.5),
                            pui::ControlState::kHighlighted);
  // Shown in edit mode only; BtnTouchUpInside and leaveEditMode switch it together with the edit
  // button's title.
  clearBtn->set_hidden(true);
  add_subview(clearBtn);
}

// Takes its position and height from the table's frame, so it must run after that frame is set. An
// earlier line is removed first, leaving one at most.
void VMWatchHistoryView::drawLine() {
  if (m_line) m_line->remove_from_superview();
  m_line = std::make_shared<pui::View>(
      pui::Rect{20, historyTab->frame().origin.y, 1, historyTab->frame().size.height});
  m_line->set_background_color(pui::Color::white(211 / 255.0));
  m_line->set_user_interaction_enabled(false);
  // Index 0 puts the line behind the table, whose clear background lets it show through.
  insert_subview(m_line, 0);
}

void VMWatchHistoryView::reloadTableView(const std::vector<History>& list) {
  // Both helpers below append, so without this clearing a reload would show the old records beside
  // the new ones.
  for (auto& g : m_dataList)
    g.clear();
  m_allDataList.clear();
  m_allTimeDataList.clear();
  changeNewDataList(list);
  initAllDataList();
  // Reverses what showEmpty did, the cover and the lowered table. An empty list leaves both as
  // they are, and the edit mode is not touched in either case.
  if (!list.empty()) {
    VMAboutDefaultView::hideCoverView(*historyTab);
    auto f = historyTab->frame();
    historyTab->set_frame({f.origin.x, kListTop, f.size.width, bounds().size.height - kListTop});
    drawLine();
  }
  historyTab->reload_data();
}

int VMWatchHistoryView::number_of_sections(pui::TableView&) {
  // The table asks for its sections on every reload, so the edit button is hidden or shown here to
  // follow the data.
  historyButton->set_hidden(m_allDataList.empty());
  return static_cast<int>(m_allDataList.size());
}

// Also called by cell_for_row to count the rows of earlier sections; a section outside the list
// has 0 rows.
int VMWatchHistoryView::number_of_rows(pui::TableView&, int section) {
  return section >= 0 && section < static_cast<int>(m_allDataList.size())
             ? static_cast<int>(m_allDataList[static_cast<std::size_t>(section)].size())
             : 0;
}

std::shared_ptr<pui::TableViewCell> VMWatchHistoryView::cell_for_row(pui::TableView& table,
                                                                     const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMWatchHistoryTabCell>(
      table.dequeue_reusable_cell(VMWatchHistoryTabCell::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<VMWatchHistoryTabCell>();
    cell->build();
  }
  auto me = self<VMWatchHistoryView>();
  cell->historyCellDelegate = std::shared_ptr<HistoryCellDelegate>(me, me.get());
  // With 3 rows in section 0, row 1 of section 1 gets number 1 + 3 = 4.
  int number = ip.row;
  for (int s = 0; s < ip.section; ++s)
    number += number_of_rows(table, s);
  // Stays null when the index path no longer fits the lists; the cell then shows blank texts.
  History h;
  if (ip.section < static_cast<int>(m_allDataList.size()) &&
      ip.row < static_cast<int>(m_allDataList[static_cast<std::size_t>(ip.section)].size()))
    h = m_allDataList[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
  cell->setContentWithHistory(h, m_isTableEditing, number);
  return cell;
}

std::shared_ptr<pui::View> VMWatchHistoryView::view_for_header(pui::TableView&, int section) {
  auto header = std::make_shared<pui::View>(pui::Rect{0, 0, bounds().size.width, 13});
  auto ring = std::make_shared<pui::ImageView>(VmpImageNamed("history_ring.png"));
  // The ring's centre is at x = 15.5 + 5 = 20.5, the middle of the one-point line that drawLine
  // places at x = 20.
  ring->set_frame({15.5, 1.5, 10, 10});
  header->add_subview(ring);
  const std::string title = section >= 0 && section < static_cast<int>(m_allTimeDataList.size())
                                ? m_allTimeDataList[static_cast<std::size_t>(section)]
                                : "";
  header->add_subview(vmuc::label({33, 0, 200, 13}, title, pui::Font::system(14), kOrange));
  return header;
}

// Edit mode makes no difference here: a tapped row is reported to the delegate then too. An index
// path beyond the lists is ignored.
void VMWatchHistoryView::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.section >= static_cast<int>(m_allDataList.size())) return;
  const auto& group = m_allDataList[static_cast<std::size_t>(ip.section)];
  if (ip.row >= static_cast<int>(group.size())) return;
  if (auto d = m_delegate.lock()) d->didSelectHistoryData(group[static_cast<std::size_t>(ip.row)]);
}

void VMWatchHistoryView::BtnTouchUpInside() {
  // Edit mode cannot be entered without records, but it can be left at any time.
  if (!m_isTableEditing && m_allDataList.empty()) return;
  m_isTableEditing = !m_isTableEditing;
  historyButton->set_title(m_isTableEditing ? "完成" : "编辑");
  clearBtn->set_hidden(!m_isTableEditing);
  // The reload passes the new mode to each visible cell through setContentWithHistory.
  historyTab->reload_data();
}

// Does not reload the table; showEmpty follows it with cleanData, which does.
void VMWatchHistoryView::leaveEditMode() {
  m_isTableEditing = false;
  historyButton->set_title("编辑");
  clearBtn->set_hidden(true);
}

void VMWatchHistoryView::cleanData() {
  for (auto& g : m_dataList)
    g.clear();
  m_allDataList.clear();
  m_allTimeDataList.clear();
  if (m_line) m_line->remove_from_superview(), m_line.reset();
  // Has to come after the clearing: the reload then finds no sections, and number_of_sections
  // hides the edit button.
  historyTab->reload_data();
}

// The delegate is called last, when the lists are empty and the table has its lower position, so
// it can put its empty view on a panel in its final state.
void VMWatchHistoryView::showEmpty() {
  leaveEditMode();
  cleanData();
  auto f = historyTab->frame();
  historyTab->set_frame(
      {f.origin.x, kEmptyListTop, f.size.width, bounds().size.height - kEmptyListTop});
  if (auto d = m_delegate.lock()) d->showNoWatchHistoryView(*this);
}

void VMWatchHistoryView::deleteHistory(VMWatchHistoryTabCell& cell) {
  // A list touched, dragged or still moving keeps its rows.
  if (historyTab->tracking() || historyTab->dragging() || historyTab->decelerating()) return;
  // The position is looked up at the time of the tap; a cell that the table no longer shows has
  // none, and nothing is deleted.
  auto ip = historyTab->index_path_for_cell(cell);
  if (!ip || ip->section >= static_cast<int>(m_allDataList.size())) return;
  auto& group = m_allDataList[static_cast<std::size_t>(ip->section)];
  if (ip->row >= static_cast<int>(group.size())) return;
  // Copied before the erase, since the vector's element is gone afterwards while the delegate
  // still needs the record.
  const History h = group[static_cast<std::size_t>(ip->row)];
  // The data changes before delete_rows, because the table compares its new row count with the one
  // number_of_rows reports.
  group.erase(group.begin() + ip->row);
  // The buckets hold their own copies of the entries, so the record is searched for in all three.
  for (auto& g : m_dataList)
    g.erase(std::remove(g.begin(), g.end(), h), g.end());
  auto d = m_delegate.lock();
  if (!group.empty()) {
    if (d) d->deleteOneHistory(h);
    historyTab->delete_rows({*ip}, pui::TableViewRowAnimation::kFade);
    return;
  }
  // The emptied group's section fades out with its header; the sections
  // left are reloaded without animation.
  historyTab->begin_updates();
  // The table settles its counts at end_updates, so the section must be gone from both lists by
  // then.
  historyTab->delete_sections({ip->section}, pui::TableViewRowAnimation::kFade);
  // Destroys the vector that `group` refers to; the reference must not be used below this line.
  m_allDataList.erase(m_allDataList.begin() + ip->section);
  m_allTimeDataList.erase(m_allTimeDataList.begin() + ip->section);
  historyTab->end_updates();
  // Holds the indices 0 to size - 1; with two sections left that is 0 and 1. Reloading them renews
  // their headers and the numbers in the delete buttons' identifiers.
  std::vector<int> left(m_allDataList.size());
  std::iota(left.begin(), left.end(), 0);
  historyTab->reload_sections(left, pui::TableViewRowAnimation::kNone);
  // After the last record the panel turns to its empty state first, then the delegate hears of the
  // deletion.
  if (m_allDataList.empty()) showEmpty();
  if (d) d->deleteOneHistory(h);
}

void VMWatchHistoryView::clearBtnClicked() {
  auto alert = pui::AlertController::make(kClearTitle, "");
  // The alert can outlast the panel; with a weak pointer a late tap then does nothing.
  std::weak_ptr<VMWatchHistoryView> weak = self<VMWatchHistoryView>();
  alert->add_action("取消", pui::AlertController::ActionStyle::kCancel, [weak] {
    if (auto me = weak.lock()) me->alertClickedButtonAtIndex(0);
  });
  alert->add_action("确定", pui::AlertController::ActionStyle::kDefault, [weak] {
    if (auto me = weak.lock()) me->alertClickedButtonAtIndex(1);
  });
  // A panel that is not in a window has no controller to present from, so no question appears and
  // nothing is cleared.
  auto w = window();
  if (auto host = w ? w->root_view_controller() : nullptr) {
    // A controller that is already presenting cannot present another, so the alert goes on the
    // topmost one.
    while (host->presented_view_controller())
      host = host->presented_view_controller();
    host->present(alert, true);
  }
}

void VMWatchHistoryView::alertClickedButtonAtIndex(int index) {
  // Index 1 is the confirming action; 0, the cancel action, changes nothing.
  if (index != 1) return;
  auto d = m_delegate.lock();
  // Without a delegate nobody could delete the stored records, so the list stays instead of
  // looking cleared.
  if (!d) return;
  showEmpty();
  d->deleteAllHistory();
}
