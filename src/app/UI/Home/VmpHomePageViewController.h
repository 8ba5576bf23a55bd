#pragma once
// The home page (page type 0) and the personal-channel tab (page type 1): a
// table of catalogue blocks, on the home page under the focus banner. One
// request (key 3; key 71 with "fudid" for the personal channel) supplies the
// banner items and blocks; tiles and banner items of unknown templates are
// dropped on the delivering queue, everything else runs on the main queue.
// Blocks are cut to whole rows; banner ads of the focus-ad source (pictures)
// and of the focus-video source are merged once the home answer and an ad
// answer of a load are in: the pictures at their locations first, then the
// videos at theirs. A failed
// network answer keeps what is shown and toasts (type 3, or 2 without
// network); with nothing shown the cover view appears and its retry reloads
// (and, on the home page, asks for the channel list again).
//
// What the page needs of the shell and the web API comes through hooks().
// Main thread; std::make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/CommonService/VMHomePageEntity.h"
#include "app/CommonService/VMHomePageFocusEntity.h"
#include "app/UI/Home/VmpHomeFocusAdSource.h"
#include "app/UI/Home/VmpHomePageCellItemView.h"
#include "app/UI/Home/VmpHomePageDataSource.h"
#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/Widgets/VMUILandscapeTableView.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpHomePageViewController : public VMUITableBaseViewController,
                                  public platform::ui::TableViewDelegate,
                                  public VMHomePageCellDelegate,
                                  public PageViewItemDelegate {
public:
  using Blocks = std::vector<std::shared_ptr<VMHomePageBlockEntity>>;
  using FocusList = std::vector<std::shared_ptr<VMHomePageFocusEntity>>;
  using Completion = std::function<void(const VMDisToUIDelegateEntity&)>;

  static constexpr std::uint64_t kHomeRequestKey = 3;
  static constexpr std::uint64_t kPersonalRequestKey = 71;
  static constexpr double kBannerScrollLimit = 326;
  static constexpr const char* kPullDownTip = "下拉刷新换一批";
  static constexpr const char* kReleaseTip = "释放刷新";
  static constexpr const char* kRefreshTitle = "换一批";

  struct Hooks {
    // Sends a web-API request; default: the shared network interface.
    std::function<void(std::uint64_t key, std::optional<pf::Dictionary> query, Completion done)> request;
    // Toasts of the shell: type 0 the waiting prompt, 2 no network, 3 no data.
    std::function<void(std::int32_t type)> showPrompt;
    std::function<void(std::int32_t type)> hidePrompt;
    // Default: the network monitor's.
    std::function<bool()> isNetAvailable;
    std::function<double()> tableViewTopDistance;
    // Default: the channel hub's channel-list request.
    std::function<void()> requestChannelList;
    std::function<std::string()> udid;
  };
  static Hooks& hooks();

  static const std::vector<std::string>& allowedTemplates();

  explicit VmpHomePageViewController(std::uint32_t pageType = 0);
  ~VmpHomePageViewController() override;
  std::string class_name() const override { return "VmpHomePageViewController"; }

  void requestAllData();
  void requestFoucesAdDeliverFinished();
  void requestFouceVideoAdDeliverFinished();
  void refreshPersonalData();

  // The template filter and the cut to whole rows, exposed for the callers
  // that build pages of the same blocks.
  static void checkDataTemplate(const VMDisToUIDelegateEntity& result, bool filterFocus);
  static void trimToWholeRows(const Blocks& blocks);

  // Hooks of the table base and the cover view.
  void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table) override;
  bool ivoRefreshTableHeaderDataSourceIsLoading(VMIVORefreshTableHeaderView& view) override;
  void retryButtonDown() override;

  // Table and scroll delegate.
  double height_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& scrollView) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView& scrollView, bool decelerate) override;
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;

  // Taps (what they open is the navigation's business).
  void clickPageViewItem(std::int64_t section, std::int64_t index) override;
  void clickPageViewItemHeader(std::int64_t section) override;
  // Called with (section, index) or (section, -1 for "more"); tests and the navigation hook in here.
  std::function<void(std::int64_t section, std::int64_t index)> onItemTapped;
  // Banner: an item touched (1-based position); an ad item became current (0-based).
  void didselectIndex(std::int64_t position) override;
  void reportAdInfo(std::int64_t index) override;
  std::function<void(std::int64_t position)> onBannerTapped;
  std::function<void(std::int64_t index)> onBannerAdShown;
  // The block whose tile was touched last; set, it holds further tile touches off
  // until the page is shown again or the touch opened nothing.
  const std::shared_ptr<VMHomePageBlockEntity>& selectedId() const { return m_selectedId; }
  void setSelectedId(std::shared_ptr<VMHomePageBlockEntity> block) { m_selectedId = std::move(block); }

  void onAppWillEnterForeground();
  void onAppDidEnterBackground();

  std::uint32_t pageType() const { return m_pageType; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }
  const std::shared_ptr<VmpHomePageDataSource>& dataSource() const { return m_dataSource; }
  const std::shared_ptr<VMUILandscapeTableView>& tableHeaderView() const { return m_tableHeaderView; }
  const std::shared_ptr<platform::ui::Button>& refreshButton() const { return m_refreshButton; }
  const std::shared_ptr<VmpHomePageNavigationBar>& homeNavigationBar() const { return m_homeNavigationBar; }
  const Blocks& homeAllDataArray() const { return m_homeAllDataArray; }
  const FocusList& focusArray() const { return m_focusArray; }
  const std::map<std::string, VmpHomeFocusAd>& advtReportManagers() const { return m_advtReportManagers; }
  bool isLoading() const { return m_isLoading; }
  bool homeDataResponsed() const { return m_homeDataResponsed; }
  bool focusAdDataResponsed() const { return m_focusAdDataResponsed; }
  bool focusVideoAdDataResponsed() const { return m_focusVideoAdDataResponsed; }
  bool isShow() const { return m_isShow; }
  void setFocusAdController(std::shared_ptr<VmpHomeFocusAdSource> source) { m_focusAdController = std::move(source); }
  void setFocusVideoAdController(std::shared_ptr<VmpHomeFocusAdSource> source) {
    m_focusVideoAdController = std::move(source);
  }

protected:
  void view_did_load() override;
  void view_did_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void initViewController();
  void loadRefreshButton();
  void requestHomePageData();
  void requestPersonalChannelPageData();
  void requestFocusAdData();
  Completion responseHomePageData();
  void reloadHomePageData(const VMDisToUIDelegateEntity& result);
  void loadTableDataSource();
  void mergeFocusAds();
  bool mergeFocusAds(std::vector<VmpHomeFocusAd> ads);
  void reloadFocusView();

  std::uint32_t m_pageType;
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<VmpHomePageDataSource> m_dataSource;
  std::shared_ptr<VMUILandscapeTableView> m_tableHeaderView;
  std::shared_ptr<platform::ui::Button> m_refreshButton;
  std::shared_ptr<VmpHomeFocusAdSource> m_focusAdController;
  std::shared_ptr<VmpHomeFocusAdSource> m_focusVideoAdController;
  std::shared_ptr<VmpHomePageNavigationBar> m_homeNavigationBar = VmpHomePageNavigationBar::create();
  Blocks m_homeAllDataArray;
  FocusList m_focusArray;
  FocusList m_catalogueFocus; // the banner items of the last good answer, without ads
  std::map<std::string, VmpHomeFocusAd> m_advtReportManagers;
  bool m_isLoading = false;
  bool m_homeDataResponsed = false;
  bool m_focusAdDataResponsed = false;
  bool m_focusVideoAdDataResponsed = false;
  bool m_isShow = false;
  std::shared_ptr<VMHomePageBlockEntity> m_selectedId;
  std::vector<platform::foundation::Observation> m_appObservers;
};
