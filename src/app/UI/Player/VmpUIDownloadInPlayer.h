#pragma once
// The download dialog of the full-screen player: the media's episodes in
// the episode table's download mode (grid items of five a row, or list
// items, VmpUIDownloadItemsInPlayer.h), each tap choosing or un-choosing an
// episode that has no download yet; a clarity box whose arrow points the
// way the clarity chooser (VmpUIBitratePanelInPlayer) opens, and a start
// button that counts the chosen episodes ("开始下载（n）") and hands them to
// the page's download choice (VmpPlayerEpisodeModel::downloadChoice), which
// starts them at the chosen clarity. It reads the page that plays the media
// on every show. Views are named for
// scripts: "dlEpisode:<num>", "dlBitrateBtn", "dlClarityPanel",
// "dlClarity:<name>", "startDownloadBtn". Main thread.

#include "app/UI/Player/VmpUIBitratePanelInPlayer.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpEntityMediaDefinition;
class VmpMediaEpisodeEntity;
namespace platform::ui {
class Button;
class ImageView;
class Label;
class TableView;
} // namespace platform::ui
class VmpUIEpisodeDataSourceInPlayer;

class VmpUIDownloadInPlayer : public VmpPlayerSidePanel, public VmpUIBitrateSelectedDelegate {
public:
  static constexpr const char* kCellSelected =
      "vmpDownloadCellInPlayerSeleted"; // posted by the items
  static constexpr const char* kAddToDownloadList = "vmpAddToDownloadList";

  static std::shared_ptr<VmpUIDownloadInPlayer> make(const platform::ui::Rect& frame);
  using VmpPlayerSidePanel::VmpPlayerSidePanel;
  ~VmpUIDownloadInPlayer() override;
  std::string class_name() const override { return "VmpUIDownloadInPlayer"; }

  static bool canShowedNow() { return VmpUIEpisodeInPlayer::hasEpisodes(); }
  bool canShowed() const override { return canShowedNow(); }
  void show() override;

  void onBitrateButtonClicked();
  void onSelected(const std::shared_ptr<VmpEntityMediaDefinition>& clarity) override;
  void onStartDownloadButtonClicked();
  void setStartDownloadButtonTitle();

  const std::shared_ptr<VmpEntityMediaDefinition>& currentBitrate() const {
    return m_currentBitrate;
  }
  const std::shared_ptr<platform::ui::Label>& startDownloadLabel() const {
    return m_startDownloadLabel;
  }
  const std::shared_ptr<platform::ui::Button>& startDownloadButton() const {
    return m_startDownloadButton;
  }
  bool bitratePanelOpen() const { return m_bitratePanel != nullptr; }
  const std::shared_ptr<VmpUIBitratePanelInPlayer>& bitratePanel() const { return m_bitratePanel; }
  const std::shared_ptr<platform::ui::ImageView>& bitrateImage() const { return m_bitrateImage; }
  const std::shared_ptr<platform::ui::Label>& bitrateLabel() const { return m_bitrateLabel; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }

private:
  void build();
  std::string bitrate();
  void setBitrateBackgroundImage();

  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<VmpUIEpisodeDataSourceInPlayer> m_dataSource;
  std::shared_ptr<platform::ui::Label> m_bitrateLabel, m_startDownloadLabel;
  std::shared_ptr<platform::ui::Button> m_bitrateButton, m_startDownloadButton;
  std::shared_ptr<platform::ui::ImageView> m_bitrateImage;
  std::shared_ptr<VmpUIBitratePanelInPlayer> m_bitratePanel;
  std::shared_ptr<VmpEntityMediaDefinition> m_currentBitrate;
};
