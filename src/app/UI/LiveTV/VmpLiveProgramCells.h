#pragma once
// The two programme rows of live TV. The programme row of the programme page
// shows a programme's start time, name and state button ("正在直播", "预约",
// "已预约", "已结束", "暂不支持" by its status); the button hands the programme
// to the page. The booking row of the bookings list shows a booking's time,
// name and channel, and "正在直播" once its start time has passed on the
// device clock ("未开播" before). Main thread.

#include "app/CommonService/VmpLiveProgramEntity.h"
#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>

class VmpMediaViewCellDelegate {
public:
  virtual ~VmpMediaViewCellDelegate() = default;
  virtual void meidaCellButtonClicked(const std::shared_ptr<VmpLiveProgramEntity>& program) = 0;
};

class VmpLiveMeidaTableViewCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifierLiveMeida";
  static constexpr double kHeight = 62;

  VmpLiveMeidaTableViewCell();
  void build();
  std::string class_name() const override { return "VmpLiveMeidaTableViewCell"; }

  void refreshCell(const std::shared_ptr<VmpLiveProgramEntity>& program);
  void stateButtonClicked();
  void setDelegate(const std::shared_ptr<VmpMediaViewCellDelegate>& d) { m_delegate = d; }

  // The state text of a programme as this row shows it.
  static std::string stateText(const VmpLiveProgramEntity& program);

  std::shared_ptr<VmpCustomUILabel> programTimeLabel, programNameLabel, stateLabel;
  std::shared_ptr<platform::ui::Button> stateButton;
  std::shared_ptr<platform::ui::ImageView> stateImagView;
  std::shared_ptr<VmpLiveProgramEntity> programData;

private:
  std::weak_ptr<VmpMediaViewCellDelegate> m_delegate;
  platform::ui::Control::Token m_token = 0;
};

class VmpLiveOrderTableViewCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifierLiveOrder";
  static constexpr double kHeight = 84;

  VmpLiveOrderTableViewCell();
  void build();
  std::string class_name() const override { return "VmpLiveOrderTableViewCell"; }

  void refreshCell(const VmpLiveProgramRecord& booking);
  // Started: the device's time in seconds since 1970 is past the text's value.
  static bool isProgramStartWithStartTime(const std::string& startTime);
  void refreshStateLabelWithPlaying(bool started);
  void hideOrderState();

  std::shared_ptr<VmpCustomUILabel> startTimeLabel, programNameLabel, liveNameLabel, stateLabel;
  std::shared_ptr<platform::ui::ImageView> playingStateView, noPlayingStateView;
};

// Records and entities of programmes, as the bookings store keeps them.
VmpLiveProgramRecord VmpLiveRecordOf(const VmpLiveProgramEntity& program);
