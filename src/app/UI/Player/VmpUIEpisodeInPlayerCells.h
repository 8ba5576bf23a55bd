#pragma once
// The rows of the player's episode panel and of its download dialog: the
// table logic (VmpUIEpisodeDataSourceInPlayer: episodes and trailers as
// grid rows of five or list rows, then, outside download mode, the heading
// "相关视频" and the media's highlight clips), its two cell kinds and the
// episode panel's items. Everything is read from the current
// VmpPlayerEpisodeModel when a row is filled; nothing is copied. Items are
// named for scripts: "episode:<num>", "prevue:<num>", "advance:<index>".
// Main thread.

#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

class VmpEntityMediaPrevue;
class VmpEntityVideoBaseInfo;
class VmpMediaEpisodeEntity;

// The pictures of the episode and download panels, drawn on first use.
class VmpEpisodePanelPictures {
public:
  // `name` with or without ".png"; nullptr for an unknown one.
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name);
  // The same picture stretched between the given caps when drawn at another
  // size; nullptr for an unknown name.
  static std::shared_ptr<const platform::ui::Image> capped(const std::string& name,
                                                           const platform::ui::EdgeInsets& caps);
  // The older form: a left and a top cap (Image::stretchable).
  static std::shared_ptr<const platform::ui::Image> stretched(const std::string& name, int leftCap, int topCap);
};

// Entry e of the first section: episode e below the number of episodes,
// else trailer e - episodes; `index` is the position in its own list.
struct VmpEpisodeEntry {
  std::shared_ptr<VmpMediaEpisodeEntity> episode;
  std::shared_ptr<VmpEntityMediaPrevue> prevue;
  long index = -1;
  static VmpEpisodeEntry at(long e);
};

// Any item of the episode rows: shows entry `index` (or is left empty).
class VmpUIEpisodeItem : public platform::ui::View {
public:
  using View::View;
  virtual void refreshWithIndex(long index) = 0;
  virtual void onClicked() = 0;

protected:
  // One tap anywhere on the item calls onClicked (the item must be owned by a
  // shared pointer already).
  void addTap();
};

// The episode panel's items: what they show, whether it plays, and a tap
// that plays it through the model (an episode, a trailer or a highlight clip).
class VmpUIEpisodeCommonItemInPlayer : public VmpUIEpisodeItem {
public:
  using VmpUIEpisodeItem::VmpUIEpisodeItem;
  long index = -1;
  std::shared_ptr<VmpMediaEpisodeEntity> episode;
  std::shared_ptr<VmpEntityMediaPrevue> prevue;
  std::shared_ptr<VmpEntityVideoBaseInfo> mediaAdvance;

  virtual void reset();
  bool isPlaying() const;
  virtual void updateState() {}
  void onClicked() override;
  void changePlay();

protected:
  void nameFor(const std::string& num);
};

class VmpUIEpisodeGridItemInPlayer : public VmpUIEpisodeCommonItemInPlayer {
public:
  static std::shared_ptr<VmpUIEpisodeGridItemInPlayer> make(const platform::ui::Rect& frame);
  using VmpUIEpisodeCommonItemInPlayer::VmpUIEpisodeCommonItemInPlayer;
  std::string class_name() const override { return "VmpUIEpisodeGridItemInPlayer"; }
  void refreshWithIndex(long e) override;
  void reset() override;
  void updateState() override;
  std::shared_ptr<platform::ui::ImageView> normalBackground, prevueImage;
  std::shared_ptr<VmpCustomUILabel> label;
};

class VmpUIEpisodeListItemInPlayer : public VmpUIEpisodeCommonItemInPlayer {
public:
  static std::shared_ptr<VmpUIEpisodeListItemInPlayer> make(const platform::ui::Rect& frame);
  using VmpUIEpisodeCommonItemInPlayer::VmpUIEpisodeCommonItemInPlayer;
  std::string class_name() const override { return "VmpUIEpisodeListItemInPlayer"; }
  void refreshWithIndex(long e) override;
  void reset() override;
  void updateState() override;
  std::shared_ptr<platform::ui::ImageView> button, selectedimage, prevueImage;
  std::shared_ptr<platform::ui::Label> labelName, labelDesc;

private:
  void refreshWithNum(const std::string& num, const std::string& name);
};

class VmpUIEpisodeMediaAdvanceItemInPlayer : public VmpUIEpisodeCommonItemInPlayer {
public:
  static std::shared_ptr<VmpUIEpisodeMediaAdvanceItemInPlayer>
  make(const platform::ui::Rect& frame);
  using VmpUIEpisodeCommonItemInPlayer::VmpUIEpisodeCommonItemInPlayer;
  std::string class_name() const override { return "VmpUIEpisodeMediaAdvanceItemInPlayer"; }
  void refreshWithIndex(long r) override;
  void reset() override;
  void updateState() override;
  // The row height of a clip named `name` (20 points of space under it).
  static float getSize(const std::string& name);
  std::shared_ptr<platform::ui::ImageView> button;
  std::shared_ptr<platform::ui::Label> labelName;
};

class VmpUIGridEpisodeInPlayerCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "GridDownloadEpisode";
  static std::shared_ptr<VmpUIGridEpisodeInPlayerCell> make(bool isDownLoad);
  explicit VmpUIGridEpisodeInPlayerCell(bool isDownLoad);
  std::string class_name() const override { return "VmpUIGridEpisodeInPlayerCell"; }
  void refreshCellWithRow(long row);
  std::array<std::shared_ptr<VmpUIEpisodeItem>, 5> buttons;
  const bool isDownLoad;

private:
  void createGridButtons();
};

class VmpUIListEpisodeInPlayerCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "ListDownloadEpisode";
  static constexpr const char* kMediaAdvanceReuseIdentifier = "mediaAdvanceCellReuseIdentifier";
  static std::shared_ptr<VmpUIListEpisodeInPlayerCell> make(bool isDownload, bool isMediaAdvance);
  VmpUIListEpisodeInPlayerCell(bool isDownload, bool isMediaAdvance);
  std::string class_name() const override { return "VmpUIListEpisodeInPlayerCell"; }
  void refreshCellWithRow(long row) { item->refreshWithIndex(row); }
  std::shared_ptr<VmpUIEpisodeItem> item;
  const bool isDownload, isMediaAdvance;

private:
  void createEpisodeItem();
};

class VmpUIEpisodeDataSourceInPlayer : public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate {
public:
  static constexpr const char* kHeading = "相关视频";
  explicit VmpUIEpisodeDataSourceInPlayer(bool isDownload) : isDownload(isDownload) {}
  const bool isDownload;

  int number_of_sections(platform::ui::TableView&) override;
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  // Rows of the first section: ceil(n / 5) for "grid", n for "list", 0 for
  // any other template (n: episodes, and trailers outside download mode).
  long episodeCellCount() const;
  static long episodeCellCount(long entries, const std::string& mediaTemplate);
  // The row of the entry that plays, or none (always none in download mode).
  std::optional<platform::ui::IndexPath> currentPlayIndexPath() const;
};
