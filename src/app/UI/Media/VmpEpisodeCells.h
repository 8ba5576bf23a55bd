#pragma once
// The views that draw one episode item. VMEpisodeButton: the square button
// of an episode or trailer in the grid (playing mark, trailer badge, and in
// download mode the download mark). VmpCellGrid: a grid row of five buttons
// (six in download mode). VmpCellList: a list row of one episode, trailer or
// highlight (name, date line, playing mark; download mark in a download
// row). VmpCellListDownload: the list row of the download choice.
// VMCellDetail: a plain text row. They only draw and report taps (grid
// buttons through TapVideoDelegate with the item's index). Main thread.
//
// Views carry names for scripts: "episode:<num>" on an episode button or
// row, "prevue:<num>" on a trailer, "advance:<index>" on a highlight row.

#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Button;
class ImageView;
class Label;
} // namespace platform::ui
class VmpMediaEpisodeEntity;
class VmpEntityVideoBaseInfo;
class VmpEntityMediaPrevue;

class VMEpisodeButton : public platform::ui::View {
public:
  static std::shared_ptr<VMEpisodeButton> create(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMEpisodeButton"; }
  // Draws one item (no item hides the button). `rowId`/`colId` pick the
  // background's edge variant.
  void loadData(bool hasItem, const std::string& title, int episodeIndex, bool enable, bool selected,
                bool isdownload, long rowId, long colId, bool isPrevue);
  void buttonClick();
  void setDelegate(std::weak_ptr<TapVideoDelegate> d) { m_delegate = std::move(d); }
  // The name of the normal background picture (exposed for tests).
  static std::string backgroundName(bool download, bool enable, long row, long col);

  const std::shared_ptr<platform::ui::Button>& button() const { return m_button; }
  const std::shared_ptr<platform::ui::ImageView>& downloadimage() const { return m_downloadimage; }
  const std::shared_ptr<platform::ui::ImageView>& prevueImage() const { return m_prevueImage; }
  int index() const { return m_index; }
  bool enable() const { return m_enable; }

private:
  using View::View;
  std::shared_ptr<platform::ui::Button> m_button;
  std::shared_ptr<platform::ui::ImageView> m_downloadimage, m_prevueImage;
  int m_index = 0;
  bool m_isdownload = false, m_enable = false;
  std::weak_ptr<TapVideoDelegate> m_delegate;
};

class VmpCellGrid : public platform::ui::TableViewCell {
public:
  // Makes the row with its buttons (use this, not the constructor).
  static std::shared_ptr<VmpCellGrid> create(std::string reuseIdentifier, bool download);
  VmpCellGrid(std::string reuseIdentifier, bool download);
  std::string class_name() const override { return "VmpCellGrid"; }
  void loadIndex(long row, const std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>& episodes,
                 const std::vector<std::shared_ptr<VmpEntityMediaPrevue>>& prevues,
                 const std::weak_ptr<TapVideoDelegate>& delegate, bool isdownload, long currentindex);
  const std::vector<std::shared_ptr<VMEpisodeButton>>& btnArr() const { return m_btnArr; }
  bool downloadCell() const { return m_downloadCell; }

protected:
  void layout_subviews() override;

private:
  void build();
  const bool m_downloadCell;
  std::vector<std::shared_ptr<VMEpisodeButton>> m_btnArr;
};

class VmpCellList : public platform::ui::TableViewCell {
public:
  // Makes the row with its labels and marks (use this, not the constructor).
  static std::shared_ptr<VmpCellList> create(std::string reuseIdentifier, bool isDownloadView);
  VmpCellList(std::string reuseIdentifier, bool isDownloadView);
  std::string class_name() const override { return "VmpCellList"; }
  // Adds the subviews; create() calls it.
  void build();
  // Set by the owner before the item.
  bool downloadcell = false, downloaded = false, checked = false, enable = true;
  void setEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& episode);
  void setMediaPrevue(const std::shared_ptr<VmpEntityVideoBaseInfo>& prevue, const std::optional<std::string>& num);
  void setMediaAdvance(const std::shared_ptr<VmpEntityVideoBaseInfo>& video, long index);

  const std::shared_ptr<platform::ui::Label>& labelName() const { return m_labelName; }
  const std::shared_ptr<platform::ui::Label>& labelDesc() const { return m_labelDesc; }
  const std::shared_ptr<platform::ui::ImageView>& selectedimage() const { return m_selectedimage; }
  const std::shared_ptr<platform::ui::ImageView>& downloadimage() const { return m_downloadimage; }
  const std::shared_ptr<platform::ui::ImageView>& prevueImage() const { return m_prevueImage; }
  const std::shared_ptr<VmpMediaEpisodeEntity>& episode() const { return m_episode; }
  bool isDownloadView() const { return m_isDownloadView; }

protected:
  void layout_subviews() override;

private:
  void fill(const std::shared_ptr<VmpMediaEpisodeEntity>& episode);
  const bool m_isDownloadView;
  std::shared_ptr<platform::ui::Label> m_labelName, m_labelDesc;
  std::shared_ptr<platform::ui::ImageView> m_selectedimage, m_downloadimage, m_prevueImage;
  std::shared_ptr<platform::ui::View> m_button;
  std::shared_ptr<VmpMediaEpisodeEntity> m_episode;
};

// The download choice's list row: a download row whatever the owner set.
class VmpCellListDownload : public VmpCellList {
public:
  static std::shared_ptr<VmpCellListDownload> create(std::string reuseIdentifier) {
    auto cell = std::make_shared<VmpCellListDownload>(std::move(reuseIdentifier));
    cell->build();
    return cell;
  }
  explicit VmpCellListDownload(std::string reuseIdentifier) : VmpCellList(std::move(reuseIdentifier), true) {
    downloadcell = true;
  }
  std::string class_name() const override { return "VmpCellListDownload"; }
};

class VMCellDetail : public platform::ui::TableViewCell {
public:
  static std::shared_ptr<VMCellDetail> create(std::string reuseIdentifier, int showType);
  VMCellDetail(std::string reuseIdentifier, int showType);
  std::string class_name() const override { return "VMCellDetail"; }
  int showType() const { return m_showType; }

protected:
  void layout_subviews() override;

private:
  const int m_showType;
};
