#include "app/UI/Download/VmpDownloadCollectionTableViewController.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Download/VmpDownloadScreenParts.h"
#include "app/UI/Download/VmpDownloadSerailTableViewController.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cstdio>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
constexpr std::int32_t kNoDownloadCover = 1;
const pui::Color kGrey153 = pui::Color::white(153 / 255.0);

std::string spaceText(double gib) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1lfG", gib);
  return buf;
}
} // namespace

VmpDownloadCollectionTableViewController::VmpDownloadCollectionTableViewController() = default;

VmpDownloadCollectionTableViewController::~VmpDownloadCollectionTableViewController() {
  VmpAppStores::center().remove_observer(static_cast<const void*>(this));
}

void VmpDownloadCollectionTableViewController::view_did_load() {
  view()->set_frame({0, 0, vmdl::kScreenWidth, vmdl::kScreenHeight});
  view()->set_background_color(pui::Color::white());
  view()->set_identifier(class_name());
  createTitleView();
  m_tableView = std::make_shared<pui::TableView>(
      pui::Rect{0, vmdl::kTitleBarHeight, vmdl::kScreenWidth, vmdl::kTableHeight});
  m_tableView->set_background_color(pui::Color::white());
  m_tableView->set_row_height(vmdl::kRowHeight);
  m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_tableView->set_allows_selection(false);
  m_tableView->set_identifier("downloadTable");
  auto self = this->self<VmpDownloadCollectionTableViewController>();
  m_tableView->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_tableView->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  view()->add_subview(m_tableView);
  *m_allCollectionTasks = VmpTaskManager::getAllCollectionTasks();
  m_isEditState = false;
  resetView();
  std::weak_ptr<VmpDownloadCollectionTableViewController> weak = self;
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self, static_cast<const void*>(this))),
      VmpTaskManager::kCollectionRefreshUINotification, [weak](const pf::Notification& n) {
        if (auto me = weak.lock()) me->refreshDownloadList(n.object.object_as<VmpCollectionTask>());
      });
}

void VmpDownloadCollectionTableViewController::createTitleView() {
  const double w = vmdl::kScreenWidth;
  auto bar = vmuc::titleBar(w, "下载管理");
  view()->add_subview(bar);
  bar->add_subview(vmuc::label({24, 40, 75, 16}, "剩余空间: ", pui::Font::system(16),
                               pui::Color::white(77 / 255.0)));
  m_freeDiskCaptityLable = vmuc::label({99, 40, 80, 16}, "", pui::Font::system(16), kGrey153);
  m_freeDiskCaptityLable->set_identifier("freeSpace");
  bar->add_subview(m_freeDiskCaptityLable);
  setFreeSpace();
  std::weak_ptr<VmpDownloadCollectionTableViewController> weak =
      self<VmpDownloadCollectionTableViewController>();
  m_deleteButton = vmdl::titleButton({w - 80, 20, 80, 47}, vmdl::kDelete, kGrey153,
                                     "downloadEditButton", [weak] {
                                       if (auto me = weak.lock()) me->deleteButtonDown();
                                     });
  bar->add_subview(m_deleteButton);
  m_downloadButton = vmdl::titleButton({w - 150, 20, 80, 47}, vmdl::kPauseAll, kGrey153,
                                       "downloadAllButton", [weak] {
                                         if (auto me = weak.lock()) me->downloadButtonDown();
                                       });
  bar->add_subview(m_downloadButton);
}

void VmpDownloadCollectionTableViewController::setFreeSpace() {
  if (m_freeDiskCaptityLable)
    m_freeDiskCaptityLable->set_text(spaceText(VmpTaskManager::freeDiskCaptity()));
}

void VmpDownloadCollectionTableViewController::view_will_appear(bool) {
  // Media downloaded since the screen was last shown get their tiles.
  if (m_tableView) reloadList();
}

void VmpDownloadCollectionTableViewController::view_did_disappear(bool) {
  if (!m_isEditState) return;
  m_isEditState = false;
  m_tableView->reload_data();
  resetView();
}

void VmpDownloadCollectionTableViewController::reloadList() {
  *m_allCollectionTasks = VmpTaskManager::getAllCollectionTasks();
  m_tableView->reload_data();
  setFreeSpace();
  resetView();
}

void VmpDownloadCollectionTableViewController::resetView() {
  if (!m_tableView) return;
  if (m_allCollectionTasks->empty()) {
    VMAboutDefaultView::showDefautViewOnView(*m_tableView, kNoDownloadCover);
    m_deleteButton->set_hidden(true);
    return;
  }
  VMAboutDefaultView::hideCoverView(*m_tableView);
  m_deleteButton->set_hidden(false);
  m_deleteButton->set_title(m_isEditState ? vmdl::kDone : vmdl::kDelete);
  m_downloadButton->set_hidden(m_isEditState);
  if (m_isEditState) return;
  if (VmpTaskManager::allTaskDownloadFinished()) {
    m_downloadButton->set_hidden(true);
    return;
  }
  m_downloadButton->set_title(VmpTaskManager::hasPausedTask() ? vmdl::kStartAll : vmdl::kPauseAll);
}

void VmpDownloadCollectionTableViewController::refreshDownloadList(
    const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!m_tableView) return;
  if (!collection) {
    reloadList();
    return;
  }
  const auto& list = *m_allCollectionTasks;
  const auto it = std::find(list.begin(), list.end(), collection);
  if (it != list.end()) {
    const std::size_t row = static_cast<std::size_t>(it - list.begin()) / 3;
    auto cell = std::dynamic_pointer_cast<VmpDownloadCollectionTableCell>(
        m_tableView->cell_for_row(pui::IndexPath{0, static_cast<int>(row)}));
    if (cell) cell->refresh(rowOf(row), m_isEditState);
  }
  setFreeSpace();
  resetView();
}

VmpDownloadCollectionTableViewController::Collections
VmpDownloadCollectionTableViewController::rowOf(std::size_t row) const {
  const auto& list = *m_allCollectionTasks;
  const std::size_t first = row * 3;
  if (first >= list.size()) return {};
  return Collections(list.begin() + static_cast<std::ptrdiff_t>(first),
                     list.begin() + static_cast<std::ptrdiff_t>(std::min(first + 3, list.size())));
}

int VmpDownloadCollectionTableViewController::number_of_rows(pui::TableView&, int) {
  return static_cast<int>((m_allCollectionTasks->size() + 2) / 3);
}

double VmpDownloadCollectionTableViewController::height_for_row(pui::TableView&,
                                                                const pui::IndexPath&) {
  return vmdl::kRowHeight;
}

std::shared_ptr<pui::TableViewCell>
VmpDownloadCollectionTableViewController::cell_for_row(pui::TableView& table,
                                                       const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpDownloadCollectionTableCell>(
      table.dequeue_reusable_cell(VmpDownloadCollectionTableCell::kIdentifier));
  if (!cell) {
    auto self = this->self<VmpDownloadCollectionTableViewController>();
    cell = VmpDownloadCollectionTableCell::make(
        std::shared_ptr<VmpDownloadTableCellItemDelegate>(self, self.get()));
  }
  cell->refresh(rowOf(static_cast<std::size_t>(ip.row)), m_isEditState);
  return cell;
}

void VmpDownloadCollectionTableViewController::deleteButtonDown() {
  m_isEditState = !m_isEditState;
  resetView();
  m_tableView->reload_data();
}

void VmpDownloadCollectionTableViewController::downloadButtonDown() {
  auto manager = VmpDownloadTaskManager::sharedInstance();
  const auto unfinished = VmpTaskManager::getDownloadUnFinishedTasks();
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
    m_serail = std::make_shared<VmpDownloadSerailTableViewController>();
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
  std::weak_ptr<VmpDownloadCollectionTableViewController> weak =
      self<VmpDownloadCollectionTableViewController>();
  vmdl::deleteAfterPrompt([weak, collection] {
    auto me = weak.lock();
    if (!me) return;
    auto& list = *me->m_allCollectionTasks;
    list.erase(std::remove(list.begin(), list.end(), collection), list.end());
    VmpDownloadTaskManager::sharedInstance()->deleteCollectionTaskForPad(collection);
    me->m_tableView->reload_data();
    me->resetView();
  });
}
