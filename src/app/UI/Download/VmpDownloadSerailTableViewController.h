#pragma once
// The episodes of one downloaded media, three tiles to a row in episode
// order: plays a playable episode, pauses or resumes one episode or the
// whole media, deletes episodes in edit mode. Deleting the last episode
// removes the media from the collection screen's list too. It follows the
// store's task refreshes (the tile of a changed task, the whole table after a
// change of the lists; the list of tasks is the opener's, never read again). The collection screen makes one for every opening.
// Main thread; std::make_shared.

#include "app/UI/Download/VmpDownloadSerailTableCell.h"
#include "app/UI/Download/VmpDownloadTilesViewController.h"

#include <cstddef>
#include <memory>
#include <vector>

class VmpCollectionTask;
class VmpTaskEntity;

class VmpDownloadSerailTableViewController : public VmpDownloadTilesViewController,
                                             public VmpDownloadSerailTableCellItemDelegate {
public:
  using Tasks = std::vector<std::shared_ptr<VmpTaskEntity>>;
  using Collections = std::vector<std::shared_ptr<VmpCollectionTask>>;

  VmpDownloadSerailTableViewController();
  // A screen that follows the store's refreshes from now on (the opener then
  // sets its media and tasks and pushes it).
  static std::shared_ptr<VmpDownloadSerailTableViewController> init();
  ~VmpDownloadSerailTableViewController() override;
  std::string class_name() const override { return "VmpDownloadSerailTableViewController"; }

  void setCollectionTask(std::shared_ptr<VmpCollectionTask> c) { m_collectionTask = std::move(c); }
  const std::shared_ptr<VmpCollectionTask>& collectionTask() const { return m_collectionTask; }
  void setAllTasks(Tasks tasks) { m_allTasks = std::move(tasks); }
  const Tasks& allTasks() const { return m_allTasks; }
  void setAllCollectionTasks(std::shared_ptr<Collections> list) {
    m_allCollectionTasks = std::move(list);
  }

  void backButtonDown();
  void downloadButtonDown() override;
  void itemClick(VmpDownloadSerailTableCellItem& item) override;
  void itemDelete(VmpDownloadSerailTableCellItem& item) override;
  // The store's refresh: `task` changed (nullptr: the lists changed).
  void refreshDownloadList(const std::shared_ptr<VmpTaskEntity>& task);

protected:
  void view_did_load() override;
  void decorateTitleBar(platform::ui::View& bar) override;
  std::size_t tileCount() const override { return m_allTasks.size(); }
  std::shared_ptr<platform::ui::TableViewCell> makeCell() override;
  void refreshCell(platform::ui::TableViewCell& cell, std::size_t row) override;
  bool allDownloadsFinished() const override;
  bool hasPausedDownload() const override;

private:
  void deleteItem(const std::shared_ptr<VmpTaskEntity>& task);

  std::shared_ptr<VmpCollectionTask> m_collectionTask;
  Tasks m_allTasks;
  std::shared_ptr<Collections> m_allCollectionTasks;
};
