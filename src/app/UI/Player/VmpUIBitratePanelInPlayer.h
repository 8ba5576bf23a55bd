#pragma once
// The clarity chooser of the player's download dialog: one 50-point row per
// clarity the media's episodes can be downloaded in (the media's definition
// list, read anew on every reload), the chosen one in orange, over the
// picture "player_download_bitrate_backgroud". A tap on a row makes it the
// chosen clarity and tells the delegate through onSelected(). It stands
// with its bottom at the y it is shown at. Rows are named
// "dlClarity:<name>" for scripts. Main thread.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>

class VmpEntityMediaDefinition;

class VmpUIBitrateSelectedDelegate {
public:
  virtual ~VmpUIBitrateSelectedDelegate() = default;
  virtual void onSelected(const std::shared_ptr<VmpEntityMediaDefinition>& definition) = 0;
};

class VmpUIBitrateInPlayerCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "bitrateCell";
  static std::shared_ptr<VmpUIBitrateInPlayerCell> make();
  VmpUIBitrateInPlayerCell();
  std::string class_name() const override { return "VmpUIBitrateInPlayerCell"; }
  // Shows definition `index` of the media, orange when its code is the
  // chosen one's; an index without a definition leaves the cell as it was.
  void refreshUIWithCurrentBitrate(const std::shared_ptr<VmpEntityMediaDefinition>& current,
                                   long index);
  void onClicked();
  std::weak_ptr<VmpUIBitrateSelectedDelegate> delegate;
  const std::shared_ptr<platform::ui::Label>& label() const { return m_label; }
  const std::shared_ptr<VmpEntityMediaDefinition>& bitrate() const { return m_bitrate; }

private:
  void build();
  std::shared_ptr<platform::ui::Label> m_label;
  std::shared_ptr<VmpEntityMediaDefinition> m_bitrate;
};

class VmpUIBitratePanelInPlayer : public platform::ui::View,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate,
                                  public VmpUIBitrateSelectedDelegate {
public:
  static constexpr double kRowHeight = 50;
  // A panel of `frame`'s x and width, 50 points a definition high, its
  // bottom at `frame`'s y; nullptr without a chosen clarity or definitions.
  static std::shared_ptr<VmpUIBitratePanelInPlayer>
  showWithFrame(const platform::ui::Rect& frame, std::shared_ptr<VmpEntityMediaDefinition> bitrate);
  VmpUIBitratePanelInPlayer(const platform::ui::Rect& frame,
                            std::shared_ptr<VmpEntityMediaDefinition> bitrate);
  std::string class_name() const override { return "VmpUIBitratePanelInPlayer"; }

  void onSelected(const std::shared_ptr<VmpEntityMediaDefinition>& definition) override;
  std::weak_ptr<VmpUIBitrateSelectedDelegate> delegate;
  const std::shared_ptr<VmpEntityMediaDefinition>& selectedBitrate() const {
    return m_selectedBitrate;
  }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }
  const std::shared_ptr<platform::ui::ImageView>& frameView() const { return m_frame; }

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return kRowHeight;
  }

private:
  void createFrame();
  void createTableView();

  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<platform::ui::ImageView> m_frame;
  std::shared_ptr<VmpEntityMediaDefinition> m_selectedBitrate;
};
