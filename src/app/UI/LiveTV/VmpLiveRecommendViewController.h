#pragma once
// The "推荐" tab of the live channel page: the live carousel (focus items of
// templates "lplay" and "web") over a table of live channels, two to a row of
// 120 points (picture, name, what is on now and next). A channel or a live
// carousel item opens its programme page; a web item opens the web page.
// Pull down to reload; a failure with channels listed toasts, with none
// shows the cover with its retry. Main thread; make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpLiveListEntity.h"
#include "app/UI/LiveTV/VmpLiveListViewController.h"
#include "app/UI/Widgets/VMUILandscapeTableView.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One live channel: a button 487 by 120.
class VmpLiveRecommendView : public platform::ui::Button {
public:
  VmpLiveRecommendView();
  void build();
  std::string class_name() const override { return "VmpLiveRecommendView"; }
  void refreshCell(const std::shared_ptr<VmpLiveEntity>& live);
  std::shared_ptr<VmpLiveEntity> cellData;
  std::shared_ptr<VmpIVOImageView> imageV;
  std::shared_ptr<platform::ui::Label> tvNameLabel, tvPlayingLabel, tvNextLabel;
};

class VmpLiveRecommendTableViewCellDelegate {
public:
  virtual ~VmpLiveRecommendTableViewCellDelegate() = default;
  virtual void onRecommendCellClicked(const std::shared_ptr<VmpLiveEntity>& live) = 0;
};

class VmpLiveRecommendTableViewCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifierLiveRecommend";
  VmpLiveRecommendTableViewCell();
  void build();
  std::string class_name() const override { return "VmpLiveRecommendTableViewCell"; }
  void refreshCellWithFirstData(const std::shared_ptr<VmpLiveEntity>& first,
                                const std::shared_ptr<VmpLiveEntity>& second);
  void setDelegate(const std::shared_ptr<VmpLiveRecommendTableViewCellDelegate>& d) { m_delegate = d; }
  void cellButtonClicked(platform::ui::Control& sender);
  std::shared_ptr<VmpLiveRecommendView> firstView, secondView;

private:
  std::weak_ptr<VmpLiveRecommendTableViewCellDelegate> m_delegate;
  bool m_wired = false;
};

class VmpLiveRecommendViewController : public VMUITableBaseViewController,
                                       public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate,
                                       public VMHomePageCellDelegate,
                                       public VmpLiveRecommendTableViewCellDelegate {
public:
  static constexpr std::uint64_t kRequestKey = 73;
  static constexpr int kTableTag = 1200;

  explicit VmpLiveRecommendViewController(std::optional<std::string> channelID);
  std::string class_name() const override { return "VmpLiveRecommendViewController"; }

  void requestDataWithLoadingIndicator();
  void requestData();
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result);
  void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table) override;
  void retryButtonDown() override { requestDataWithLoadingIndicator(); }
  void didselectIndex(std::int64_t position) override;
  void onRecommendCellClicked(const std::shared_ptr<VmpLiveEntity>& live) override;
  void openLiveMedia(const std::string& liveId, const std::string& liveName);

  // How a web item of the carousel is shown (default: the application opens the address).
  static std::function<void(const std::string& url)>& showWebPage();

  const VmpLiveList& livesArray() const { return m_lives; }
  const std::vector<std::shared_ptr<VmpLiveFocusEntity>>& focusUrl() const { return m_focus; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_table; }
  const std::shared_ptr<VMUILandscapeTableView>& focusTableView() const { return m_focusTable; }

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override { return 120; }
  void scroll_view_did_scroll(platform::ui::ScrollView& s) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView& s, bool decelerate) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& s) override;

  // The carousel scrolls by itself only while the application is in front.
  void onAppWillEnterForeground();
  void onAppDidEnterBackground();

  void load_view() override;
  void view_did_load() override;
  void view_did_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void refreshFocusTableView();

  const std::optional<std::string> m_channelID;
  VmpLiveList m_lives;
  std::vector<std::shared_ptr<VmpLiveFocusEntity>> m_focus;
  std::shared_ptr<VMUILandscapeTableView> m_focusTable;
  std::shared_ptr<platform::ui::TableView> m_table;
  bool m_isLoading = false;
  platform::foundation::Observation m_foregroundObservation;
  platform::foundation::Observation m_backgroundObservation;
};
