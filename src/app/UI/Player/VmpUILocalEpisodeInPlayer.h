#pragma once
// The episode list of the local-media screen: the finished downloads of the
// media that plays (the play manager's list), as a grid of numbers or, for
// date-numbered episodes, a list of number and name; the one that plays is
// marked, a tap plays another, and "在线观看更多剧集" asks the player to open
// the media's page ("VMPPU_LOCALLIST_KEY", the panel as object). The list
// is copied on every show. Views are named "localEpisode:<num>",
// "localEpisodeTable" and "localMoreBtn" for scripts. Main thread.

#include "app/UI/Player/VmpPlayerPanels.h"
#include "platform/Object.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <vector>

class VmpTaskEntity;

// The table's data source and delegate: the tasks shown (the first task
// decides the layout: a list of 89-point rows when it is date-numbered,
// else a grid of 50-point rows of five).
class VmpUILocalEpisodeDataSourceInPlayer : public platform::ui::TableViewDataSource,
                                            public platform::ui::TableViewDelegate {
public:
  std::vector<std::shared_ptr<VmpTaskEntity>> episodeData;

  bool firstIsDate() const;
  int number_of_sections(platform::ui::TableView&) override { return 1; }
  int number_of_rows(platform::ui::TableView&, int section) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  // The row of the local task that plays; row 0 when it is not listed.
  platform::ui::IndexPath currentPlayIndexPath() const;
};

class VmpUILocalEpisodeInPlayer : public VmpPlayerSidePanel, public platform::foundation::Object {
public:
  static std::shared_ptr<VmpUILocalEpisodeInPlayer> make(const platform::ui::Rect& frame);
  using VmpPlayerSidePanel::VmpPlayerSidePanel;
  std::string class_name() const override { return "VmpUILocalEpisodeInPlayer"; }

  // Some finished download in the play manager's list.
  static bool canShowedNow();
  bool canShowed() const override { return canShowedNow(); }
  // Copies the list, reloads and scrolls the playing row to the top.
  void show() override;
  void moreButtonClicked();

  // Rows of a list of `count` tasks: one a task when the first is date-numbered, else five a row.
  static long rowCount(long count, bool firstIsDate);
  // The row of the task that plays (0 when it is not listed).
  static long currentPlayRow(const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
                             const std::shared_ptr<VmpTaskEntity>& playing);
  const std::vector<std::shared_ptr<VmpTaskEntity>>& episodeData() const {
    return m_dataSource->episodeData;
  }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }
  const std::shared_ptr<VmpUILocalEpisodeDataSourceInPlayer>& dataSource() const {
    return m_dataSource;
  }

private:
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<VmpUILocalEpisodeDataSourceInPlayer> m_dataSource;
};
