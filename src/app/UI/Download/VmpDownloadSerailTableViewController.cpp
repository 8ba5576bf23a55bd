#include "app/UI/Download/VmpDownloadSerailTableViewController.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Download/VmpDownloadScreenParts.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
constexpr std::int32_t kNoDownloadCover = 1;
const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
} // namespace

VmpDownloadSerailTableViewController::VmpDownloadSerailTableViewController() = default;

VmpDownloadSerailTableViewController::~VmpDownloadSerailTableViewController() {
  VmpAppStores::center().remove_observer(static_cast<const void*>(this));
}

void VmpDownloadSerailTableViewController::observe() {
  if (m_observing) return;
  m_observing = true;
  auto self = this->self<VmpDownloadSerailTableViewController>();
  std::weak_ptr<VmpDownloadSerailTableViewController> weak = self;
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self, static_cast<const void*>(this))),
      VmpTaskManager::kRefreshUINotification, [weak](const pf::Notification& n) {
        if (auto me = weak.lock()) me->refreshDownloadList(n.object.object_as<VmpTaskEntity>());
      });
}

void VmpDownloadSerailTableViewController::view_did_load() {
  observe();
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
  m_tableView->set_identifier("episodeTable");
  auto self = this->self<VmpDownloadSerailTableViewController>();
  m_tableView->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_tableView->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  view()->add_subview(m_tableView);
  resetView();
}

void VmpDownloadSerailTableViewController::createTitleView() {
  const double w = vmdl::kScreenWidth;
  auto bar = vmuc::titleBar(w, m_collectionTask ? m_collectionTask->mediaName : std::string());
  view()->add_subview(bar);
  std::weak_ptr<VmpDownloadSerailTableViewController> weak =
      self<VmpDownloadSerailTableViewController>();
  auto back = vmdl::titleButton({2, 24, 46, 46}, "", kOrange, "back", [weak] {
    if (auto me = weak.lock()) me->backButtonDown();
  });
  back->set_image(VmpImageNamed("bar_back"));
  if (!back->image(pui::ControlState::kNormal)) back->set_title("返回");
  bar->add_subview(back);
  m_deleteButton =
      vmdl::titleButton({w - 80, 20, 80, 47}, vmdl::kDelete, kOrange, "episodeEditButton", [weak] {
        if (auto me = weak.lock()) me->deleteButtonDown();
      });
  bar->add_subview(m_deleteButton);
  m_downloadButton = vmdl::titleButton({w - 150, 20, 80, 47}, vmdl::kPauseAll, kOrange,
                                       "episodeAllButton", [weak] {
                                         if (auto me = weak.lock()) me->downloadButtonDown();
                                       });
  bar->add_subview(m_downloadButton);
}

void VmpDownloadSerailTableViewController::resetView() {
  if (!m_tableView) return;
  if (m_allTasks.empty()) {
    VMAboutDefaultView::showDefautViewOnView(*m_tableView, kNoDownloadCover);
    m_deleteButton->set_hidden(true);
    m_downloadButton->set_hidden(true);
    return;
  }
  VMAboutDefaultView::hideCoverView(*m_tableView);
  m_deleteButton->set_hidden(false);
  m_deleteButton->set_title(m_isEditState ? vmdl::kDone : vmdl::kDelete);
  m_downloadButton->set_hidden(m_isEditState);
  if (m_isEditState) return;
  if (!m_collectionTask || m_collectionTask->downloadState() == VmpCollectionTask::kAllFinished) {
    m_downloadButton->set_hidden(true);
    return;
  }
  m_downloadButton->set_title(m_collectionTask->hasPausedTask() ? vmdl::kStartAll
                                                                : vmdl::kPauseAll);
}

void VmpDownloadSerailTableViewController::refreshDownloadList(
    const std::shared_ptr<VmpTaskEntity>& task) {
  if (!m_tableView) return;
  if (task) {
    const auto it = std::find(m_allTasks.begin(), m_allTasks.end(), task);
    if (it != m_allTasks.end()) {
      const std::size_t row = static_cast<std::size_t>(it - m_allTasks.begin()) / 3;
      auto cell = std::dynamic_pointer_cast<VmpDownloadSerailTableCell>(
          m_tableView->cell_for_row(pui::IndexPath{0, static_cast<int>(row)}));
      if (cell) cell->refresh(rowOf(row), m_isEditState);
    }
  } else {
    // Episodes of this media added since the screen opened get their tiles;
    // deleted ones are gone from the store's collection already.
    if (m_collectionTask && !m_allTasks.empty()) m_allTasks = m_collectionTask->allTasks();
    m_tableView->reload_data();
  }
  resetView();
}

VmpDownloadSerailTableViewController::Tasks
VmpDownloadSerailTableViewController::rowOf(std::size_t row) const {
  const std::size_t first = row * 3;
  if (first >= m_allTasks.size()) return {};
  return Tasks(m_allTasks.begin() + static_cast<std::ptrdiff_t>(first),
               m_allTasks.begin() +
                   static_cast<std::ptrdiff_t>(std::min(first + 3, m_allTasks.size())));
}

int VmpDownloadSerailTableViewController::number_of_rows(pui::TableView&, int) {
  return static_cast<int>((m_allTasks.size() + 2) / 3);
}

double VmpDownloadSerailTableViewController::height_for_row(pui::TableView&,
                                                            const pui::IndexPath&) {
  return vmdl::kRowHeight;
}

std::shared_ptr<pui::TableViewCell>
VmpDownloadSerailTableViewController::cell_for_row(pui::TableView& table,
                                                   const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpDownloadSerailTableCell>(
      table.dequeue_reusable_cell(VmpDownloadSerailTableCell::kIdentifier));
  if (!cell) {
    auto self = this->self<VmpDownloadSerailTableViewController>();
    cell = VmpDownloadSerailTableCell::make(
        std::shared_ptr<VmpDownloadSerailTableCellItemDelegate>(self, self.get()));
  }
  cell->refresh(rowOf(static_cast<std::size_t>(ip.row)), m_isEditState);
  return cell;
}

void VmpDownloadSerailTableViewController::backButtonDown() {
  if (auto nav = navigation_controller()) nav->pop(true);
}

void VmpDownloadSerailTableViewController::deleteButtonDown() {
  m_isEditState = !m_isEditState;
  resetView();
  m_tableView->reload_data();
}

void VmpDownloadSerailTableViewController::downloadButtonDown() {
  if (!m_collectionTask) return;
  auto manager = VmpDownloadTaskManager::sharedInstance();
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
  if (auto task = item.taskData()) deleteItem(task);
}

void VmpDownloadSerailTableViewController::deleteItem(const std::shared_ptr<VmpTaskEntity>& task) {
  std::weak_ptr<VmpDownloadSerailTableViewController> weak =
      self<VmpDownloadSerailTableViewController>();
  vmdl::deleteAfterPrompt([weak, task] {
    auto me = weak.lock();
    if (!me) return;
    me->m_allTasks.erase(std::remove(me->m_allTasks.begin(), me->m_allTasks.end(), task),
                         me->m_allTasks.end());
    if (me->m_allTasks.empty() && me->m_allCollectionTasks) {
      auto& list = *me->m_allCollectionTasks;
      list.erase(std::remove(list.begin(), list.end(), me->m_collectionTask), list.end());
    }
    VmpDownloadTaskManager::sharedInstance()->deleteTask(task);
    me->m_tableView->reload_data();
    me->resetView();
  });
}
