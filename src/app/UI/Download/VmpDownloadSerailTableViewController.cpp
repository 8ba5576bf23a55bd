/*
 * Runs the episode screen over a task list and a collection that its opener sets. init subscribes
 * the page to the store's refreshes, and refreshDownloadList answers them by redrawing one tile or
 * the whole table. Rows are made with the page as their delegate, so taps on tiles come back
 * through itemClick and itemDelete, while downloadButtonDown acts on the whole collection.
 * Deleting edits the page's own list and, after the last episode, the collection list shared with
 * the opener.
 */
#include "app/UI/Download/VmpDownloadSerailTableViewController.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Download/VmpDownloadScreenParts.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
} // namespace

VmpDownloadSerailTableViewController::VmpDownloadSerailTableViewController()
    : VmpDownloadTilesViewController(
          Look{"episodeTable", "episodeEditButton", "episodeAllButton", kOrange, true}) {}

VmpDownloadSerailTableViewController::~VmpDownloadSerailTableViewController() = default;

std::shared_ptr<VmpDownloadSerailTableViewController> VmpDownloadSerailTableViewController::init() {
  auto page = std::make_shared<VmpDownloadSerailTableViewController>();
  std::weak_ptr<VmpDownloadSerailTableViewController> weak = page;
  // Subscribing happens here and not in the constructor, because the weak pointer can be taken
  // only once a shared pointer owns the page. Being weak, it does not let the subscription keep a
  // closed page alive.
  page->observeStore(VmpTaskManager::kRefreshUINotification, [weak](const pf::Notification& n) {
    if (auto me = weak.lock()) me->refreshDownloadList(n.object.object_as<VmpTaskEntity>());
  });
  return page;
}

void VmpDownloadSerailTableViewController::view_did_load() {
  // The title is read once, here, so the collection has to be set before the view loads; without
  // one the title is empty.
  buildScreen(m_collectionTask ? m_collectionTask->mediaName : std::string());
  resetView();
}

void VmpDownloadSerailTableViewController::decorateTitleBar(pui::View& bar) {
  std::weak_ptr<VmpDownloadSerailTableViewController> weak = self<VmpDownloadSerailTableViewController>();
  auto back = vmdl::titleButton({2, 24, 46, 46}, "", kOrange, "back", [weak] {
    if (auto me = weak.lock()) me->backButtonDown();
  });
  back->set_image(VmpImageNamed("bar_back"));
  if (!back->image(pui::ControlState::kNormal)) back->set_title("返回");
  bar.add_subview(back);
}

bool VmpDownloadSerailTableViewController::allDownloadsFinished() const {
  // Having no collection counts as finished, and hasPausedDownload then answers false.
  return !m_collectionTask || m_collectionTask->downloadState() == VmpCollectionTask::kAllFinished;
}

bool VmpDownloadSerailTableViewController::hasPausedDownload() const {
  return m_collectionTask && m_collectionTask->hasPausedTask();
}

void VmpDownloadSerailTableViewController::refreshDownloadList(
    const std::shared_ptr<VmpTaskEntity>& task) {
  // The subscription starts in init, so a refresh can arrive before the view has loaded and a
  // table exists.
  if (!m_tableView) return;
  if (task) {
    // Tasks are matched by pointer, not by content. A task of another collection is not found and
    // changes no tile, though resetView still runs.
    const auto it = std::find(m_allTasks.begin(), m_allTasks.end(), task);
    if (it != m_allTasks.end()) refreshTileAt(static_cast<std::size_t>(it - m_allTasks.begin()));
  } else {
    m_tableView->reload_data();
  }
  resetView();
}

std::shared_ptr<pui::TableViewCell> VmpDownloadSerailTableViewController::makeCell() {
  auto self = this->self<VmpDownloadSerailTableViewController>();
  // This pointer shares ownership with the page but has the delegate's type. The cell takes it as
  // a weak pointer, so the page's own rows do not keep it alive.
  return VmpDownloadSerailTableCell::make(
      std::shared_ptr<VmpDownloadSerailTableCellItemDelegate>(self, self.get()));
}

void VmpDownloadSerailTableViewController::refreshCell(pui::TableViewCell& cell, std::size_t row) {
  if (auto* tiles = dynamic_cast<VmpDownloadSerailTableCell*>(&cell))
    tiles->refresh(vmdl::rowOf(m_allTasks, row), m_isEditState);
}

void VmpDownloadSerailTableViewController::backButtonDown() {
  if (auto nav = navigation_controller()) nav->pop(true);
}

void VmpDownloadSerailTableViewController::downloadButtonDown() {
  if (!m_collectionTask) return;
  auto manager = VmpDownloadTaskManager::sharedInstance();
  // One paused episode is enough to start the whole collection: with one paused and four running,
  // the press starts; it stops only when none is paused.
  if (m_collectionTask->hasPausedTask()) {
    manager->startCollectionTask(m_collectionTask);
  } else {
    manager->stopCollectionTask(m_collectionTask);
  }
  resetView();
  m_tableView->reload_data();
}

void VmpDownloadSerailTableViewController::itemClick(VmpDownloadSerailTableCellItem& item) {
  vmdl::playDownloaded(item.taskData());
}

void VmpDownloadSerailTableViewController::itemDelete(VmpDownloadSerailTableCellItem& item) {
  // Takes a copy, since taskData() returns a reference to the tile's member, which a refresh can
  // replace.
  if (auto task = item.taskData()) deleteItem(task);
}

void VmpDownloadSerailTableViewController::deleteItem(const std::shared_ptr<VmpTaskEntity>& task) {
  // The lambda holds the task by shared pointer, so it outlives its tile's use of it until the
  // prompt is answered.
  deleteAfterPrompt<VmpDownloadSerailTableViewController>([task](VmpDownloadSerailTableViewController& me) {
    me.m_allTasks.erase(std::remove(me.m_allTasks.begin(), me.m_allTasks.end(), task), me.m_allTasks.end());
    // The collection list is the opener's own vector, held by shared pointer, so erasing here
    // removes the media there too. It is null if the opener set none.
    if (me.m_allTasks.empty() && me.m_allCollectionTasks) {
      auto& list = *me.m_allCollectionTasks;
      list.erase(std::remove(list.begin(), list.end(), me.m_collectionTask), list.end());
    }
    // Runs after the lists are updated, so a refresh raised by the deletion no longer finds the
    // task here.
    VmpDownloadTaskManager::sharedInstance()->deleteTask(task);
  });
}
