#pragma once
// The download management screen of the user centre: one tile a media,
// three to a row, the free disk space, a button that pauses or resumes every
// unfinished download, and an edit mode that deletes whole media. A tile of
// one episode plays it (once more than 10 s are playable); a tile of several
// opens the episode screen. It reads the task store and drives the download
// task manager, and follows the store's collection refreshes (one row for a
// change of one media, the whole list for a change of the lists).
//
// Main thread; std::make_shared. The user centre keeps one instance.

#include "app/UI/Download/VmpDownloadCollectionTableCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class VmpCollectionTask;
class VmpDownloadSerailTableViewController;

class VmpDownloadCollectionTableViewController : public platform::ui::ViewController,
                                                 public platform::ui::TableViewDataSource,
                                                 public platform::ui::TableViewDelegate,
                                                 public VmpDownloadTableCellItemDelegate {
public:
  using Collections = std::vector<std::shared_ptr<VmpCollectionTask>>;

  VmpDownloadCollectionTableViewController();
  ~VmpDownloadCollectionTableViewController() override;
  std::string class_name() const override { return "VmpDownloadCollectionTableViewController"; }

  // The tiles' list, shared with the episode screen it opens (which removes
  // a media whose last episode it deleted).
  const std::shared_ptr<Collections>& allCollectionTasks() const { return m_allCollectionTasks; }
  bool isEditState() const { return m_isEditState; }
  const std::shared_ptr<VmpDownloadSerailTableViewController>&
  downloadSerailTableViewController() const {
    return m_serail;
  }

  void resetView();
  void deleteButtonDown();
  void downloadButtonDown();
  void itemClick(VmpDownloadCollectionTableCellItem& item) override;
  void itemDelete(VmpDownloadCollectionTableCellItem& item) override;
  // The store's refresh: `collection` changed (nullptr: the lists changed).
  void refreshDownloadList(const std::shared_ptr<VmpCollectionTask>& collection);

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  const std::shared_ptr<platform::ui::Button>& deleteButton() const { return m_deleteButton; }
  const std::shared_ptr<platform::ui::Button>& downloadButton() const { return m_downloadButton; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void createTitleView();
  void deleteItem(const std::shared_ptr<VmpCollectionTask>& collection);
  void reloadList();
  Collections rowOf(std::size_t row) const;
  void setFreeSpace();

  std::shared_ptr<Collections> m_allCollectionTasks = std::make_shared<Collections>();
  std::shared_ptr<VmpDownloadSerailTableViewController> m_serail;
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<platform::ui::Button> m_deleteButton, m_downloadButton;
  std::shared_ptr<platform::ui::Label> m_freeDiskCaptityLable;
  bool m_isEditState = false;
};
