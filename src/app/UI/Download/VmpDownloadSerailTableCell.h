#pragma once
// A row of the episode screen: up to three episode tiles. An episode tile
// shows one download (title, size, progress line, play label or the
// failure's text, download button) and tells its delegate when its picture
// (outside edit mode, once playable) or its delete badge is tapped; its
// download button starts, retries or pauses that episode itself. Main thread.

#include "app/UI/Download/VmpDownloadTile.h"
#include "app/UI/Download/VmpDownloadTileRowCell.h"

#include <memory>

class VmpTaskEntity;
class VmpDownloadSerailTableCellItem;

class VmpDownloadSerailTableCellItemDelegate {
public:
  virtual ~VmpDownloadSerailTableCellItemDelegate() = default;
  virtual void itemClick(VmpDownloadSerailTableCellItem& item) = 0;
  virtual void itemDelete(VmpDownloadSerailTableCellItem& item) = 0;
};

class VmpDownloadSerailTableCellItem : public VmpDownloadTile {
public:
  static std::shared_ptr<VmpDownloadSerailTableCellItem> make(platform::ui::Point origin);
  using VmpDownloadTile::VmpDownloadTile;
  std::string class_name() const override { return "VmpDownloadSerailTableCellItem"; }

  void refresh(const std::shared_ptr<VmpTaskEntity>& task, bool isEditState);
  const std::shared_ptr<VmpTaskEntity>& taskData() const { return m_taskData; }
  std::weak_ptr<VmpDownloadSerailTableCellItemDelegate> delegate;

  void downloadStateChange();
  void imgBtnTouched();

  std::shared_ptr<platform::ui::Label> errorLabel;

private:
  void updateDownloadState(VmpTaskEntity& task);

  std::shared_ptr<VmpTaskEntity> m_taskData;
};

class VmpDownloadSerailTableCell : public VmpDownloadTileRowCell<VmpDownloadSerailTableCellItem> {
public:
  static std::shared_ptr<VmpDownloadSerailTableCell>
  make(std::weak_ptr<VmpDownloadSerailTableCellItemDelegate> delegate);
  std::string class_name() const override { return "VmpDownloadSerailTableCell"; }
};
