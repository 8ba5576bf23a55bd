#pragma once
// The live programme page: one live channel playing (through the play
// manager's live play) above its week bar and the programmes of the chosen
// day; the other channels of its catalogue channel on the right, where a
// touched one takes the page's place. Upcoming programmes ("预约") are booked
// and unbooked from their row; booking schedules the start reminder; at most
// 45 bookings of programmes not ended ("您的预约已经达到上限").
//
// A programme answer is shown only while the page still shows the channel
// and day it was asked for; a late answer of another channel or day is
// dropped, so a booking never pairs one channel's name with another's
// programme. Quitting stops the play and posts "vm_Notification_LiveOrder".
//
// The channel plays in the player screen (enter type 4: small under the top
// bar, full screen on its zoom button, with its panels, pre-roll, pause ad,
// retry and the mobile-network question), shown once the week has loaded.
// The page forwards its appearance to it. Main thread; make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpLiveProgramEntity.h"
#include "app/CommonService/VmpLiveWeekListEntity.h"
#include "app/UI/LiveTV/VmpLiveListViewController.h"
#include "app/UI/LiveTV/VmpLiveProgramCells.h"
#include "app/UI/Player/VmpPlayerUIControllerPad.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMUIViewMediaTop;

class VmpViewControllerLiveMeida : public VMBaseViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate,
                                   public VmpMediaViewCellDelegate,
                                   public VmpLiveListViewControllerDelegate,
                                   public CustomSegmentedControlDelegate {
public:
  static constexpr std::uint64_t kWeekKey = 74;
  static constexpr std::uint64_t kProgramKey = 75;
  static constexpr std::int64_t kOrderLimit = 45;
  static constexpr double kRowHeight = 62;
  static constexpr long kPlayerEnterType = 4;
  static constexpr const char* kLimitText = "您的预约已经达到上限";
  static constexpr const char* kNoProgram = "暂无节目单";
  static constexpr const char* kProgramFailed = "数据加载失败，请点击重试";

  VmpViewControllerLiveMeida(std::string liveID, std::string liveName,
                             std::optional<std::string> channelID);
  ~VmpViewControllerLiveMeida() override;
  std::string class_name() const override { return "VmpViewControllerLiveMeida"; }

  void quitPage();
  void retryButtonDown() override;

  void requestWeek();
  void onWeekDataRequsetFinished(const VMDisToUIDelegateEntity& result);
  void requestProgramWithDay(const std::string& dayCode);
  void onProgramRequestFinished(const VMDisToUIDelegateEntity& result, const std::string& liveID,
                                const std::string& dayCode);
  void retryProgramWithDay();

  void meidaCellButtonClicked(const std::shared_ptr<VmpLiveProgramEntity>& program) override;
  void onRelateLiveClicked(const std::shared_ptr<VmpLiveEntity>& live) override;
  std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control,
                                                  std::size_t index) override;
  void touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) override;

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return kRowHeight;
  }

  const std::string& liveID() const { return m_liveID; }
  const std::string& liveName() const { return m_liveName; }
  const std::optional<std::string>& channelID() const { return m_channelID; }
  const std::string& curSelectedDayCode() const { return m_curSelectedDayCode; }
  const std::vector<std::shared_ptr<VmpLiveWeekEntity>>& listWeek() const { return m_listWeek; }
  const std::optional<std::vector<std::shared_ptr<VmpLiveProgramEntity>>>& listProgram() const {
    return m_listProgram;
  }
  const std::shared_ptr<VmpPlayerUIControllerPad>& playerUI() const { return m_playerUI; }
  const std::shared_ptr<VMCustomSegmentedControl>& weekBar() const { return m_weekBar; }
  const std::shared_ptr<platform::ui::TableView>& programTable() const { return m_programTable; }
  const std::shared_ptr<VmpLiveListViewController>& liveList() const { return m_liveList; }

  void load_view() override;
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_appear(bool animated) override;
  void view_will_disappear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void startLivePlay();
  void initWeekSegmented();
  void showMessage(const char* text);
  void weekDataError();

  std::string m_liveID;
  std::string m_liveName;
  const std::optional<std::string> m_channelID;
  std::vector<std::shared_ptr<VmpLiveWeekEntity>> m_listWeek;
  std::optional<std::vector<std::shared_ptr<VmpLiveProgramEntity>>> m_listProgram;
  std::string m_defaultDayCode;
  std::string m_curSelectedDayCode;
  bool m_isRetry = false;
  bool m_isDataHaveLoaded = false;

  std::shared_ptr<platform::ui::View> m_background;
  std::shared_ptr<VMUIViewMediaTop> m_title;
  std::shared_ptr<VmpPlayerUIControllerPad> m_playerUI;
  std::shared_ptr<VMCustomSegmentedControl> m_weekBar;
  std::shared_ptr<platform::ui::View> m_weekMark;
  double m_segmentWidth = 0;
  std::shared_ptr<platform::ui::TableView> m_programTable;
  std::shared_ptr<platform::ui::View> m_messageView;
  std::shared_ptr<platform::ui::Label> m_messageLabel;
  std::shared_ptr<VmpLiveListViewController> m_liveList;
  std::shared_ptr<platform::ui::View> m_coverHost;
};
