/*
 * Runs the download list screen from the task store. view_did_load builds the screen, copies the
 * store's media list and subscribes to the store's notification, which leads to
 * refreshDownloadList: a given media redraws its tile, a null one rereads the list. Cells get the
 * list and the edit flag through refreshCell, so both must be changed before the table reloads.
 * Tile taps come back through itemClick and itemDelete. The list is shared with the episode
 * screen, so its contents are changed in place and its pointer is not replaced.
 */
#include "app/UI/Download/VmpDownloadCollectionTableViewController.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Download/VmpDownloadScreenParts.h"
#include "app/UI/Download/VmpDownloadSerailTableViewController.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cstdio>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
const pui::Color kGrey153 = pui::Color::white(153 / 255.0);

// Rounds to one decimal: 12.34 gives "12.3G".
std::string spaceText(double gib) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1lfG", gib);
  return buf;
}
} // namespace

VmpDownloadCollectionTableViewController::VmpDownloadCollectionTableViewController()
    : VmpDownloadTilesViewController(
          Look{"downloadTable", "downloadEditButton", "downloadAllButton", kGrey153, false}) {}

VmpDownloadCollectionTableViewController::~VmpDownloadCollectionTableViewController() = default;

void VmpDownloadCollectionTableViewController::view_did_load() {
  buildScreen("下载管理");
  *m_allCollectionTasks = VmpTaskManager::getAllCollectionTasks();
  m_isEditState = false;
  resetView();
  // Weak, so the subscription does not keep the screen alive; a notification after its end does
  // nothing.
  std::weak_ptr<VmpDownloadCollectionTableViewController> weak =
      self<VmpDownloadCollectionTableViewController>();
  observeStore(VmpTaskManager::kCollectionRefreshUINotification, [weak](const pf::Notification& n) {
    if (auto me = weak.lock()) me->refreshDownloadList(n.object.object_as<VmpCollectionTask>());
  });
}

void VmpDownloadCollectionTableViewController::decorateTitleBar(pui::View& bar) {
  bar.add_subview(vmuc::label({24, 40, 75, 16}, "剩余空间: ", pui::Font::system(16),
                              pui::Color::white(77 / 255.0)));
  // Starts at x 99, where the caption ends (24 + 75).
  m_freeDiskCaptityLable = vmuc::label({99, 40, 80, 16}, "", pui::Font::system(16), kGrey153);
  m_freeDiskCaptityLable->set_identifier("freeSpace");
  bar.add_subview(m_freeDiskCaptityLable);
  setFreeSpace();
}

void VmpDownloadCollectionTableViewController::setFreeSpace() {
  if (m_freeDiskCaptityLable)
    m_freeDiskCaptityLable->set_text(spaceText(VmpTaskManager::freeDiskCaptity()));
}

void VmpDownloadCollectionTableViewController::view_did_disappear(bool) {
  if (!m_isEditState) return;
  // Cleared before the reload, because refreshCell hands this flag to the tiles as they are
  // redrawn.
  m_isEditState = false;
  m_tableView->reload_data();
  resetView();
}

// The list is taken when the view loads and not on each appearance. The
// store's refresh of its lists (a media added or removed) reads it again:
// the store hands out a copy, not the live list, and without this a
// download added just before the screen opened stayed off it ("暂无下载任务"
// over a running download).
void VmpDownloadCollectionTableViewController::reloadList() {
  *m_allCollectionTasks = VmpTaskManager::getAllCollectionTasks();
  m_tableView->reload_data();
  setFreeSpace();
  resetView();
}

// Asks the store and not this screen's list, so the answer does not depend on when the list was
// last read.
bool VmpDownloadCollectionTableViewController::allDownloadsFinished() const {
  return VmpTaskManager::allTaskDownloadFinished();
}

bool VmpDownloadCollectionTableViewController::hasPausedDownload() const {
  return VmpTaskManager::hasPausedTask();
}

void VmpDownloadCollectionTableViewController::refreshDownloadList(
    const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!m_tableView) return;
  if (!collection) {
    reloadList();
    return;
  }
  const auto& list = *m_allCollectionTasks;
  // Matched by pointer, not by media id. A collection absent from the list redraws no tile, but
  // the free space and resetView below still run.
  const auto it = std::find(list.begin(), list.end(), collection);
  if (it != list.end()) refreshTileAt(static_cast<std::size_t>(it - list.begin()));
  setFreeSpace();
  resetView();
}

std::shared_ptr<pui::TableViewCell> VmpDownloadCollectionTableViewController::makeCell() {
  auto self = this->self<VmpDownloadCollectionTableViewController>();
  // Passed on as a weak pointer, so the screen, its table and its cells do not own each other in a
  // ring.
  return VmpDownloadCollectionTableCell::make(
      std::shared_ptr<VmpDownloadTableCellItemDelegate>(self, self.get()));
}

void VmpDownloadCollectionTableViewController::refreshCell(pui::TableViewCell& cell, std::size_t row) {
  if (auto* tiles = dynamic_cast<VmpDownloadCollectionTableCell*>(&cell))
    tiles->refresh(vmdl::rowOf(*m_allCollectionTasks, row), m_isEditState);
}

void VmpDownloadCollectionTableViewController::downloadButtonDown() {
  auto manager = VmpDownloadTaskManager::sharedInstance();
  const auto unfinished = VmpTaskManager::getDownloadUnFinishedTasks();
  // One paused task is enough to start every unfinished one. With one paused and two running, all
  // three go to startTasks.
  if (VmpTaskManager::hasPausedTask()) {
    manager->startTasks(unfinished);
  } else {
    manager->stopTasks(unfinished);
  }
}

void VmpDownloadCollectionTableViewController::itemClick(VmpDownloadCollectionTableCellItem& item) {
  if (m_isEditState) return;
  const auto collection = item.collectionTask();
  if (!collection) return;
  const auto tasks = collection->allTasks();
  if (tasks.size() >= 2) {
    // Each opening makes a new episode screen and gives it its data before the push. It receives
    // the list's pointer, so a media it removes is gone from this screen's list too.
    m_serail = VmpDownloadSerailTableViewController::init();
    m_serail->setCollectionTask(collection);
    m_serail->setAllTasks(tasks);
    m_serail->setAllCollectionTasks(m_allCollectionTasks);
    if (auto nav = navigation_controller()) nav->push(m_serail, true);
  } else if (tasks.size() == 1) {
    vmdl::playDownloaded(tasks.front());
  }
}

void VmpDownloadCollectionTableViewController::itemDelete(
    VmpDownloadCollectionTableCellItem& item) {
  if (auto collection = item.collectionTask()) deleteItem(collection);
}

void VmpDownloadCollectionTableViewController::deleteItem(
    const std::shared_ptr<VmpCollectionTask>& collection) {
  deleteAfterPrompt<VmpDownloadCollectionTableViewController>(
      [collection](VmpDownloadCollectionTableViewController& me) {
        // The media is captured and not the tile, which may show another one once the delay is
        // over. It leaves the list before the manager deletes it, so a refresh for it in between
        // finds no tile to redraw.
        auto& list = *me.m_allCollectionTasks;
        list.erase(std::remove(list.begin(), list.end(), collection), list.end());
        VmpDownloadTaskManager::sharedInstance()->deleteCollectionTaskForPad(collection);
      });
}
