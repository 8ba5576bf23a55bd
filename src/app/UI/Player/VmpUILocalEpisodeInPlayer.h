#pragma once
// The episode list of the local-media screen: the finished downloads of the
// media that plays (the play manager's list), as a grid of numbers or, for
// date-numbered episodes, a list of number and name; the one that plays is
// marked, a tap plays another, and "在线观看更多剧集" asks the player to open
// the media's page. Read again on every show. Views are named
// "localEpisode:<num>" and "localMoreBtn" for scripts. Main thread.

#include "app/UI/Player/VmpPlayerPanels.h"

#include <memory>
#include <vector>

class VmpTaskEntity;
namespace platform::ui {
class ScrollView;
}

class VmpUILocalEpisodeInPlayer : public VmpPlayerSidePanel {
public:
  static std::shared_ptr<VmpUILocalEpisodeInPlayer> make(const platform::ui::Rect& frame);
  using VmpPlayerSidePanel::VmpPlayerSidePanel;
  std::string class_name() const override { return "VmpUILocalEpisodeInPlayer"; }

  // Some finished download in the play manager's list.
  static bool canShowedNow();
  bool canShowed() const override { return canShowedNow(); }
  void show() override;
  void moreButtonClicked();

  // Rows of a list of `count` tasks: one a task when the first is date-numbered, else five a row.
  static long rowCount(long count, bool firstIsDate);
  // The row of the task that plays (0 when it is not listed).
  static long currentPlayRow(const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
                             const std::shared_ptr<VmpTaskEntity>& playing);
  const std::vector<std::shared_ptr<VmpTaskEntity>>& episodeData() const { return m_episodeData; }

private:
  std::shared_ptr<platform::ui::ScrollView> m_scroll;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_episodeData;
};
