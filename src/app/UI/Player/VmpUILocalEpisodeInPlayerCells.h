#pragma once
// The rows of the local episode panel: a grid row of five numbered items,
// or a list row of one item (number and name) for date-numbered episodes.
// Each item shows one finished download, marks itself while it is the
// episode that plays (following the media page's
// "VmpCurrentPlayVideoChanged" from creation to release) and, when tapped,
// plays its episode unless that one plays already. Items are named
// "localEpisode:<num>" for scripts. Main thread.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

#include <array>
#include <memory>
#include <vector>

class VmpTaskEntity;

// What both items share: the task, the observation and the tap.
class VmpUILocalEpisodeItemBase : public platform::ui::View {
public:
  using View::View;
  const std::shared_ptr<VmpTaskEntity>& task() const { return m_task; }
  virtual void refreshWithData(const std::shared_ptr<VmpTaskEntity>& task) = 0;
  virtual void updateState() = 0;
  // Plays the item's task unless the current local task has its hash.
  void onClicked();
  // Whether the item's task is the local task that plays.
  bool isPlaying() const;

protected:
  // Observes the current-play change and adds the tap; called by make().
  void observeAndTap();
  std::shared_ptr<VmpTaskEntity> m_task;
};

// One 48 x 40 button of a grid row.
class VmpUILocalEpisodeItemInPlayer : public VmpUILocalEpisodeItemBase {
public:
  static std::shared_ptr<VmpUILocalEpisodeItemInPlayer> make(const platform::ui::Rect& frame,
                                                             bool isGrid);
  using VmpUILocalEpisodeItemBase::VmpUILocalEpisodeItemBase;
  std::string class_name() const override { return "VmpUILocalEpisodeItemInPlayer"; }
  void refreshWithData(const std::shared_ptr<VmpTaskEntity>& task) override;
  // Playing: the selected background and the number in orange; otherwise
  // the normal look. Nothing changes while no local task plays.
  void updateState() override;

  std::shared_ptr<platform::ui::ImageView> normalBackground, selectedBackground;
  std::shared_ptr<platform::ui::Label> label;
  bool isGrid = true;
};

// One 293 x 69 row of the list.
class VmpUILocalEpisodeListItemInPlayer : public VmpUILocalEpisodeItemBase {
public:
  static std::shared_ptr<VmpUILocalEpisodeListItemInPlayer> make(const platform::ui::Rect& frame);
  using VmpUILocalEpisodeItemBase::VmpUILocalEpisodeItemBase;
  std::string class_name() const override { return "VmpUILocalEpisodeListItemInPlayer"; }
  void refreshWithData(const std::shared_ptr<VmpTaskEntity>& task) override;
  // Playing: the dot, orange labels and the selected background. The idle
  // look returns with the next refreshWithData().
  void updateState() override;

  std::shared_ptr<platform::ui::ImageView> button, selectedimage;
  std::shared_ptr<platform::ui::Label> labelName, labelDesc;
};

class VmpUIGridLocalEpisodeInPlayerCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "GridDownloadEpisode";
  static std::shared_ptr<VmpUIGridLocalEpisodeInPlayerCell> make();
  VmpUIGridLocalEpisodeInPlayerCell();
  std::string class_name() const override { return "VmpUIGridLocalEpisodeInPlayerCell"; }
  // Item i shows tasks[i]; items past the list hide.
  void refreshCellWithData(const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks);
  std::array<std::shared_ptr<VmpUILocalEpisodeItemInPlayer>, 5> buttons;
};

class VmpUIListLocalEpisodeInPlayerCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "ListDownloadEpisode";
  static std::shared_ptr<VmpUIListLocalEpisodeInPlayerCell> make();
  VmpUIListLocalEpisodeInPlayerCell();
  std::string class_name() const override { return "VmpUIListLocalEpisodeInPlayerCell"; }
  void refreshCellWithData(const std::shared_ptr<VmpTaskEntity>& task) {
    item->refreshWithData(task);
  }
  std::shared_ptr<VmpUILocalEpisodeListItemInPlayer> item;
};
