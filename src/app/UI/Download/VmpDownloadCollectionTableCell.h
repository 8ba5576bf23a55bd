#pragma once
// A row of the collection screen: up to three media tiles. A tile shows one
// media's downloads (still, name, summed size, progress line, episode
// count badge or play label, download button) and tells its delegate when
// its picture or delete badge is tapped; its download button starts or
// pauses the media's downloads itself. Main thread.

#include "app/UI/Download/VmpDownloadTile.h"
#include "app/UI/Download/VmpDownloadTileRowCell.h"

#include <memory>

class VmpCollectionTask;
class VmpDownloadCollectionTableCellItem;

class VmpDownloadTableCellItemDelegate {
public:
  virtual ~VmpDownloadTableCellItemDelegate() = default;
  virtual void itemClick(VmpDownloadCollectionTableCellItem& item) = 0;
  virtual void itemDelete(VmpDownloadCollectionTableCellItem& item) = 0;
};

class VmpDownloadCollectionTableCellItem : public VmpDownloadTile {
public:
  static std::shared_ptr<VmpDownloadCollectionTableCellItem> make(platform::ui::Point origin);
  using VmpDownloadTile::VmpDownloadTile;
  std::string class_name() const override { return "VmpDownloadCollectionTableCellItem"; }

  void refresh(const std::shared_ptr<VmpCollectionTask>& collection, bool isEditState);
  const std::shared_ptr<VmpCollectionTask>& collectionTask() const { return m_collectionTask; }
  std::weak_ptr<VmpDownloadTableCellItemDelegate> delegate;

  // The tile's download button: pauses a running or waiting media, starts a
  // paused one.
  void downloadStateChange();

  std::shared_ptr<platform::ui::View> allDownloadNumView;
  std::shared_ptr<platform::ui::Label> allDownloadNumLabel;

private:
  void updateSpeed(const VmpCollectionTask& c);
  void updateAllDownloadNumsLabel(const VmpCollectionTask& c);
  void updatePlayLabel(const VmpCollectionTask& c);
  void updateProgressView(const VmpCollectionTask& c);
  void updateDownloadState(const VmpCollectionTask& c);

  std::shared_ptr<VmpCollectionTask> m_collectionTask;
};

class VmpDownloadCollectionTableCell
    : public VmpDownloadTileRowCell<VmpDownloadCollectionTableCellItem> {
public:
  static std::shared_ptr<VmpDownloadCollectionTableCell>
  make(std::weak_ptr<VmpDownloadTableCellItemDelegate> delegate);
  std::string class_name() const override { return "VmpDownloadCollectionTableCell"; }
};
