#pragma once
// The related dialog of the full-screen player: what the media page offers
// next to the item that plays. A long media's page lists its related media,
// two a row; a short video's page its related videos, one a row; a video
// topic's page the topic's videos, one a row, the playing one marked. A tap
// plays the item through the media page's shared model. The lists are read
// from the model on every show; the template is fixed when the panel is
// made. Main thread.

#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Player/VmpPlayerPanels.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpUIRelativeInPlayer : public VmpPlayerSidePanel,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public TapRelateDelegate {
public:
  static constexpr double kMediaRowHeight = 255;
  static constexpr double kVideoRowHeight = 109;

  static std::shared_ptr<VmpUIRelativeInPlayer> make(const platform::ui::Rect& frame);
  using VmpPlayerSidePanel::VmpPlayerSidePanel;
  std::string class_name() const override { return "VmpUIRelativeInPlayer"; }

  // Whether the list the model's current template selects has an item.
  static bool canShow();
  bool canShowed() const override { return canShow(); }
  // Reloads; on a video page scrolls the playing video's row to the top.
  void show() override;

  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  void TapItem(std::int32_t index) override;

  bool isLongVideo() const { return m_isLongVideo; }
  bool isVideoTopic() const { return m_isVideoTopic; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }

private:
  void build();
  std::shared_ptr<TapRelateDelegate> tapDelegate();

  bool m_isLongVideo = false;
  bool m_isVideoTopic = false;
  std::shared_ptr<platform::ui::TableView> m_tableView;
};

// Lets the full-screen player make this panel for its related dialog.
void VmpInstallRelatedPanelInPlayer();
