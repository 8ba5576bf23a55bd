/*
 * Builds a download screen's title bar and table, and keeps both in step with the list behind
 * them. The table asks this class for rows, which it fills through the subclass's makeCell and
 * refreshCell; the button states come from tileCount, allDownloadsFinished and hasPausedDownload.
 * buildScreen has to run before the table or the buttons are used. resetView updates only the
 * buttons and the cover, so a change to the rows also needs a reload or refreshTileAt.
 */
#include "app/UI/Download/VmpDownloadTilesViewController.h"

#include "app/UI/Download/VmpDownloadTileRowCell.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VmpAppStores.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
constexpr std::int32_t kNoDownloadCover = 1;
} // namespace

VmpDownloadTilesViewController::~VmpDownloadTilesViewController() {
  // The observer is known by this object's address, the same pointer that observeStore registers.
  // Weak references to the screen have already expired here, so only the raw address can name it.
  VmpAppStores::center().remove_observer(static_cast<const void*>(this));
}

void VmpDownloadTilesViewController::buildScreen(const std::string& title) {
  view()->set_frame({0, 0, vmdl::kScreenWidth, vmdl::kScreenHeight});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier(class_name());

  const double w = vmdl::kScreenWidth;
  auto bar = vmuc::titleBar(w, title);
  view()->add_subview(bar);
  decorateTitleBar(*bar);
  // The screen holds the buttons and the buttons hold these closures, so a strong reference would
  // keep the screen alive for ever.
  std::weak_ptr<VmpDownloadTilesViewController> weak = self<VmpDownloadTilesViewController>();
  m_deleteButton = vmdl::titleButton({w - 80, 20, 80, 47}, vmdl::kDelete, m_look.buttonColor,
                                     m_look.editButtonName, [weak] {
                                       if (auto me = weak.lock()) me->deleteButtonDown();
                                     });
  bar->add_subview(m_deleteButton);
  m_downloadButton = vmdl::titleButton({w - 150, 20, 80, 47}, vmdl::kPauseAll, m_look.buttonColor,
                                       m_look.allButtonName, [weak] {
                                         if (auto me = weak.lock()) me->downloadButtonDown();
                                       });
  bar->add_subview(m_downloadButton);

  m_tableView = std::make_shared<pui::TableView>(
      pui::Rect{0, vmdl::kTitleBarHeight, vmdl::kScreenWidth, vmdl::kTableHeight});
  m_tableView->set_background_color(pui::Color::white());
  m_tableView->set_row_height(vmdl::kRowHeight);
  m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_tableView->set_allows_selection(false);
  m_tableView->set_identifier(m_look.tableName);
  auto self = this->self<VmpDownloadTilesViewController>();
  // This shared pointer shares ownership with the screen but points at its data source base; the
  // delegate below is passed the same way.
  m_tableView->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_tableView->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  view()->add_subview(m_tableView);
}

void VmpDownloadTilesViewController::observeStore(const std::string& name,
                                                  std::function<void(const pf::Notification&)> handler) {
  // A second call does nothing, even with another name or handler.
  if (m_observing) return;
  m_observing = true;
  auto self = this->self<VmpDownloadTilesViewController>();
  // The weak pointer follows the screen's lifetime while carrying the address that the destructor
  // removes.
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self, static_cast<const void*>(this))), name,
      std::move(handler));
}

void VmpDownloadTilesViewController::resetView() {
  // The table is made last in buildScreen, so once it exists both buttons do too.
  if (!m_tableView) return;
  if (tileCount() == 0) {
    VMAboutDefaultView::showDefautViewOnView(*m_tableView, kNoDownloadCover);
    m_deleteButton->set_hidden(true);
    // Without this flag the button keeps the title and visibility it had before the list became
    // empty.
    if (m_look.emptyHidesAllButton) m_downloadButton->set_hidden(true);
    return;
  }
  VMAboutDefaultView::hideCoverView(*m_tableView);
  m_deleteButton->set_hidden(false);
  m_deleteButton->set_title(m_isEditState ? vmdl::kDone : vmdl::kDelete);
  // In edit mode only the edit button stays, and the title of the other one is left alone until
  // edit mode ends.
  m_downloadButton->set_hidden(m_isEditState);
  if (m_isEditState) return;
  if (allDownloadsFinished()) {
    m_downloadButton->set_hidden(true);
    return;
  }
  m_downloadButton->set_title(hasPausedDownload() ? vmdl::kStartAll : vmdl::kPauseAll);
}

void VmpDownloadTilesViewController::deleteButtonDown() {
  // The flag flips before the reload, so the cells are filled again under the new mode.
  m_isEditState = !m_isEditState;
  resetView();
  m_tableView->reload_data();
}

void VmpDownloadTilesViewController::refreshTileAt(std::size_t index) {
  // Three tiles share a row, so index 4 is in row 1. The whole row is filled again, and nothing
  // happens when the table has no cell for it.
  const std::size_t row = index / 3;
  if (auto cell = m_tableView->cell_for_row(pui::IndexPath{0, static_cast<int>(row)}))
    refreshCell(*cell, row);
}

int VmpDownloadTilesViewController::number_of_rows(pui::TableView&, int) {
  // Rounds up so that a part-filled last row counts: 7 tiles give 9 / 3 = 3 rows, and 0 tiles give
  // none.
  return static_cast<int>((tileCount() + 2) / 3);
}

double VmpDownloadTilesViewController::height_for_row(pui::TableView&, const pui::IndexPath&) {
  return vmdl::kRowHeight;
}

std::shared_ptr<pui::TableViewCell> VmpDownloadTilesViewController::cell_for_row(pui::TableView& table,
                                                                                 const pui::IndexPath& ip) {
  auto cell = table.dequeue_reusable_cell(vmdl::kTileRowIdentifier);
  if (!cell) cell = makeCell();
  // A reused cell still shows the row it had before, so it is filled again just like a new one.
  refreshCell(*cell, static_cast<std::size_t>(ip.row));
  return cell;
}
