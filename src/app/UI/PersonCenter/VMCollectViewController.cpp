/*
 * Shows a copy of the favourites manager's list and passes taps and deletions back to the manager.
 * The manager's delegate call, the cancel notification, appearing and deleting all meet in
 * reloadCollectTable, which copies the list, switches between table and empty cover and reloads
 * the rows. The edit flag changes only in setEditing, and cell_for_row hands it to each tile, so a
 * change of mode becomes visible through a table reload.
 */
#include "app/UI/PersonCenter/VMCollectViewController.h"

#include "app/UI/PersonCenter/VMPosterTile.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
constexpr std::int32_t kNoCollectCover = 3;
}

VMCollectViewController::VMCollectViewController() = default;

void VMCollectViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_frame({0, 0, vmuc::kPaneWidth, 713});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier("VMCollectViewController");
  auto bar = vmuc::titleBar(vmuc::kPaneWidth, "我的收藏");
  view()->add_subview(bar);
  std::weak_ptr<VMCollectViewController> weak = self<VMCollectViewController>();
  m_deleteButton = vmuc::button({vmuc::kPaneWidth - 80, 20, 70, 47}, "删除", "collectEditButton", [weak] {
    if (auto self = weak.lock()) self->editBtnTouched();
  });
  m_deleteButton->set_title_color(vmuc::kOrange);
  bar->add_subview(m_deleteButton);
  m_table = std::make_shared<pui::TableView>(
      pui::Rect{0, vmuc::titleBarHeight(), vmuc::kPaneWidth, 713 - vmuc::titleBarHeight()});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_allows_selection(false);
  m_table->set_identifier("collectTable");
  auto self = weak.lock();
  // These pointers share ownership with the page while pointing at one of its base classes; a new
  // owner built from the raw pointer would delete the page a second time.
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  auto press = std::make_shared<pui::LongPressGestureRecognizer>();
  press->set_minimum_press_duration(1.0);
  press->add_action([weak](pui::GestureRecognizer& g) {
    auto self = weak.lock();
    // A long press goes on reporting states after it is recognised; only the first one may switch
    // the mode.
    if (self && g.state() == pui::GestureState::kBegan) self->handleTableviewCellLongPressed();
  });
  m_table->add_gesture_recognizer(press);
  view()->add_subview(m_table);
  VmpCollectManager::sharedInstance()->setUIRefreshdelegate(std::shared_ptr<VmpCollectUIRefresgdelegate>(self, self.get()));
  // The favourites' pictures are refreshed from the web once, when the first
  // favourites page of the process loads (the manager keeps it to once per
  // installation on Wi-Fi).
  static bool s_picturesRefreshed = false;
  if (!s_picturesRefreshed) {
    s_picturesRefreshed = true;
    VmpCollectManager::sharedInstance()->updateMediaInfo();
  }
  // Favourites removed on a media page reload this page even while hidden.
  m_cancelObservation = pf::NotificationCenter::default_center().observe(kCancelCollect, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->reloadCollectTable();
  });
  reloadCollectTable();
}

void VMCollectViewController::view_will_appear(bool) { reloadCollectTable(); }

// Leaving ends edit mode, so the page comes back with the "删除" title and without delete buttons.
void VMCollectViewController::view_will_disappear(bool) {
  if (m_isEditState) setEditing(false);
}

// A null list from the manager counts as an empty one. The rows work on the page's own copy, so
// changes in the manager show only after the next reload.
void VMCollectViewController::reloadCollectTable() {
  const auto& all = VmpCollectManager::sharedInstance()->getAllCollects();
  m_dataArray = all ? *all : std::vector<VMCollectItemDataBaseEntity>{};
  // Before the view is loaded only the copy is refreshed. The edit button is created before the
  // table, so this one test covers both.
  if (!m_table) return;
  m_deleteButton->set_hidden(m_dataArray.empty());
  if (m_dataArray.empty()) {
    VMAboutDefaultView::showDefautViewOnView(*m_table, kNoCollectCover);
  } else {
    VMAboutDefaultView::hideCoverView(*m_table);
  }
  m_table->reload_data();
}

void VMCollectViewController::setEditing(bool editing) {
  m_isEditState = editing;
  m_deleteButton->set_title(editing ? "完成" : "删除");
  m_table->reload_data();
}

void VMCollectViewController::editBtnTouched() { setEditing(!m_isEditState); }

// A press only enters edit mode; leaving it takes the button or a change of page.
void VMCollectViewController::handleTableviewCellLongPressed() {
  if (!m_isEditState) setEditing(true);
}

// Rounds up to whole rows of three: 7 favourites give (7 + 2) / 3 = 3 rows, 6 give 2, and none
// gives 0.
int VMCollectViewController::number_of_rows(pui::TableView&, int) {
  return static_cast<int>((m_dataArray.size() + 2) / 3);
}

std::shared_ptr<pui::TableViewCell> VMCollectViewController::cell_for_row(pui::TableView& table,
                                                                          const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VMPosterRowCell>(table.dequeue_reusable_cell(kCellIdentifier));
  if (!cell) cell = VMPosterRowCell::make(kCellIdentifier, 23, 175, 195);
  // With 7 favourites, row 2 starts at index 6 and shows min(3, 7 - 6) = 1 tile. The comparison
  // with the size comes before the subtraction, which is unsigned and would wrap to a huge count
  // for a start past the end.
  const std::size_t first = static_cast<std::size_t>(ip.row) * 3;
  const std::size_t count = first < m_dataArray.size() ? std::min<std::size_t>(3, m_dataArray.size() - first) : 0;
  cell->showTiles(count);
  std::weak_ptr<VMCollectViewController> weak = self<VMCollectViewController>();
  for (std::size_t k = 0; k < count; ++k) {
    // The closures below outlive this call and the next reload replaces m_dataArray, so they need
    // a copy of the item and not a reference into the array.
    const VMCollectItemDataBaseEntity item = m_dataArray[first + k];
    const auto& tile = cell->tile(k);
    // A reused row still carries another row's content, so each property is set again, the edit
    // state included.
    tile->setPicture(item.picture);
    tile->setName(item.mediaName);
    tile->setStrip(item.updateInfo);
    tile->setNewMark(item.isNew);
    tile->setEditing(m_isEditState);
    // The tile stores these closures itself; a strong pointer in them would keep it alive for
    // good.
    std::weak_ptr<VMPosterTile> weakTile = tile;
    tile->onTap = [weak, weakTile, item] {
      if (auto t = weakTile.lock()) t->setNewMark(false);
      if (auto self = weak.lock()) self->collectItemTouched(item);
    };
    tile->onDelete = [weak, weakTile, mid = item.mid] {
      if (auto t = weakTile.lock()) t->set_hidden(true);
      if (auto self = weak.lock()) self->itemDeleteBtnTouched(mid);
    };
  }
  return cell;
}

void VMCollectViewController::collectItemTouched(const VMCollectItemDataBaseEntity& item) {
  // Opening the media page clears its new-episode flag.
  VmpCollectManager::sharedInstance()->updateCollectWithMidIsNew(item.mid, false, std::nullopt);
  // The factory hook is optional. When it is unset or returns no page, nothing is pushed, though
  // the flag is already cleared.
  auto& make = VMUserCenterHooks::shared().makeMediaPage;
  if (auto page = make ? make(item.mid, "mplay", item.programType, item.mediaName) : nullptr) pushModlePage(page, true);
}

// Deletes in the manager first, then reads the list again, so the remaining posters close the gap.
void VMCollectViewController::itemDeleteBtnTouched(const std::string& mid) {
  VmpCollectManager::sharedInstance()->deleteCollect(mid);
  reloadCollectTable();
}
