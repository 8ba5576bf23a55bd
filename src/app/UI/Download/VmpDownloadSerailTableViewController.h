#pragma once
// The episodes of one downloaded media, three tiles to a row in episode
// order: plays a playable episode, pauses or resumes one episode or the
// whole media, deletes episodes in edit mode. Deleting the last episode
// removes the media from the collection screen's list too. It follows the
// store's task refreshes (the tile of a changed task, the whole list after a
// change of the lists). The collection screen makes one for every opening.
// Main thread; std::make_shared.

#include "app/UI/Download/VmpDownloadSerailTableCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class VmpCollectionTask;
class VmpTaskEntity;

class VmpDownloadSerailTableViewController : public platform::ui::ViewController,
                                             public platform::ui::TableViewDataSource,
                                             public platform::ui::TableViewDelegate,
                                             public VmpDownloadSerailTableCellItemDelegate {
public:
  using Tasks = std::vector<std::shared_ptr<VmpTaskEntity>>;
  using Collections = std::vector<std::shared_ptr<VmpCollectionTask>>;

  VmpDownloadSerailTableViewController();
  ~VmpDownloadSerailTableViewController() override;
  std::string class_name() const override { return "VmpDownloadSerailTableViewController"; }

  void setCollectionTask(std::shared_ptr<VmpCollectionTask> c) { m_collectionTask = std::move(c); }
  const std::shared_ptr<VmpCollectionTask>& collectionTask() const { return m_collectionTask; }
  void setAllTasks(Tasks tasks) { m_allTasks = std::move(tasks); }
  const Tasks& allTasks() const { return m_allTasks; }
  void setAllCollectionTasks(std::shared_ptr<Collections> list) {
    m_allCollectionTasks = std::move(list);
  }
  bool isEditState() const { return m_isEditState; }

  void resetView();
  void backButtonDown();
  void deleteButtonDown();
  void downloadButtonDown();
  void itemClick(VmpDownloadSerailTableCellItem& item) override;
  void itemDelete(VmpDownloadSerailTableCellItem& item) override;
  // The store's refresh: `task` changed (nullptr: the lists changed).
  void refreshDownloadList(const std::shared_ptr<VmpTaskEntity>& task);

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  const std::shared_ptr<platform::ui::Button>& deleteButton() const { return m_deleteButton; }
  const std::shared_ptr<platform::ui::Button>& downloadButton() const { return m_downloadButton; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }

protected:
  void view_did_load() override;

private:
  void observe();
  void createTitleView();
  void deleteItem(const std::shared_ptr<VmpTaskEntity>& task);
  Tasks rowOf(std::size_t row) const;

  std::shared_ptr<VmpCollectionTask> m_collectionTask;
  Tasks m_allTasks;
  std::shared_ptr<Collections> m_allCollectionTasks;
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<platform::ui::Button> m_deleteButton, m_downloadButton;
  bool m_isEditState = false;
  bool m_observing = false;
};
