#pragma once
// The download management screen of the user centre: one tile a media,
// three to a row, the free disk space, a button that pauses or resumes every
// unfinished download, and an edit mode that deletes whole media. A tile of
// one episode plays it (once more than 10 s are playable); a tile of several
// opens the episode screen. It reads the task store and drives the download
// task manager, and follows the store's collection refreshes (one row for a
// change of one media, the whole table for a change of the lists). The list
// of media is taken once, when the view loads.
//
// Main thread; std::make_shared. The user centre keeps one instance.

#include "app/UI/Download/VmpDownloadCollectionTableCell.h"
#include "app/UI/Download/VmpDownloadTilesViewController.h"

#include <cstddef>
#include <memory>
#include <vector>

class VmpCollectionTask;
class VmpDownloadSerailTableViewController;

class VmpDownloadCollectionTableViewController : public VmpDownloadTilesViewController,
                                                 public VmpDownloadTableCellItemDelegate {
public:
  using Collections = std::vector<std::shared_ptr<VmpCollectionTask>>;

  VmpDownloadCollectionTableViewController();
  ~VmpDownloadCollectionTableViewController() override;
  std::string class_name() const override { return "VmpDownloadCollectionTableViewController"; }

  // The tiles' list, shared with the episode screen it opens (which removes
  // a media whose last episode it deleted).
  const std::shared_ptr<Collections>& allCollectionTasks() const { return m_allCollectionTasks; }
  const std::shared_ptr<VmpDownloadSerailTableViewController>&
  downloadSerailTableViewController() const {
    return m_serail;
  }

  void downloadButtonDown() override;
  void itemClick(VmpDownloadCollectionTableCellItem& item) override;
  void itemDelete(VmpDownloadCollectionTableCellItem& item) override;
  // The store's refresh: `collection` changed (nullptr: the lists changed).
  void refreshDownloadList(const std::shared_ptr<VmpCollectionTask>& collection);

protected:
  void view_did_load() override;
  void view_did_disappear(bool animated) override;
  void decorateTitleBar(platform::ui::View& bar) override;
  std::size_t tileCount() const override { return m_allCollectionTasks->size(); }
  std::shared_ptr<platform::ui::TableViewCell> makeCell() override;
  void refreshCell(platform::ui::TableViewCell& cell, std::size_t row) override;
  bool allDownloadsFinished() const override;
  bool hasPausedDownload() const override;

private:
  void deleteItem(const std::shared_ptr<VmpCollectionTask>& collection);
  void reloadList();
  void setFreeSpace();

  std::shared_ptr<Collections> m_allCollectionTasks = std::make_shared<Collections>();
  std::shared_ptr<VmpDownloadSerailTableViewController> m_serail;
  std::shared_ptr<platform::ui::Label> m_freeDiskCaptityLable;
};
