#pragma once
// The episode items of the player's download dialog: a 47 x 47 numbered
// grid item (trailer mark in its top right corner) and a 293-point list
// item (title, and the episode name under a date-style number), each with
// its chosen mark "player_download_selected" and its downloaded mark
// "player_already_download". A tap chooses or un-chooses an episode that
// has no download yet and posts "vmpDownloadCellInPlayerSeleted"; the
// choice lives in the episode entity. Named "dlEpisode:<num>" for scripts.
// Main thread.

#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"

#include <memory>
#include <string>

class VmpUIDownloadItemInPlayer : public VmpUIEpisodeItem {
public:
  static constexpr const char* kCellSelected = "vmpDownloadCellInPlayerSeleted";
  using VmpUIEpisodeItem::VmpUIEpisodeItem;
  std::shared_ptr<VmpMediaEpisodeEntity> episode;
  std::shared_ptr<VmpEntityMediaPrevue> prevue;
  long index = -1;
  std::shared_ptr<platform::ui::ImageView> normalBackground, selectedBackground, selectImage,
      alreadyDownload;

  void refreshWithIndex(long i) override;
  virtual void reset();
  void onClicked() override;
  // The marks and colours for the episode's state (nothing without one).
  void updateState();

protected:
  void build();
  virtual void refreshWithNum(const std::string& num, const std::string& name) = 0;
  virtual void setTextColor(const platform::ui::Color& c) = 0;
};

class VmpUIDownloadGridItemInPlayer : public VmpUIDownloadItemInPlayer {
public:
  static std::shared_ptr<VmpUIDownloadGridItemInPlayer> make(const platform::ui::Rect& frame);
  using VmpUIDownloadItemInPlayer::VmpUIDownloadItemInPlayer;
  std::string class_name() const override { return "VmpUIDownloadGridItemInPlayer"; }
  void reset() override;
  std::shared_ptr<platform::ui::Label> label;
  std::shared_ptr<platform::ui::ImageView> prevueImage;

protected:
  void refreshWithNum(const std::string& num, const std::string& name) override;
  void setTextColor(const platform::ui::Color& c) override;
};

class VmpUIDownloadListItemInPlayer : public VmpUIDownloadItemInPlayer {
public:
  static std::shared_ptr<VmpUIDownloadListItemInPlayer> make(const platform::ui::Rect& frame);
  using VmpUIDownloadItemInPlayer::VmpUIDownloadItemInPlayer;
  std::string class_name() const override { return "VmpUIDownloadListItemInPlayer"; }
  void reset() override;
  std::shared_ptr<platform::ui::Label> labelName, labelDesc;

protected:
  void refreshWithNum(const std::string& num, const std::string& name) override;
  void setTextColor(const platform::ui::Color& c) override;

private:
  void placeMarks();
};
