#pragma once
// The base of every template page: one full-screen table, the layout engine
// that cuts the page's flat list into rows of tiles by page type, the paged
// request cycle, the covers and prompts of a finished or failed request, the
// preloading of the next page, the filter panel's opening and closing, and
// the navigation contract (the page asks its channel page to open things).
//
// Request cycle: requestData(p) sends page p once (the gate
// requestingPageNum); every answer runs on the main queue. The base keeps
// these rules besides: the loading state is set only when a request is
// really sent; a failed or cancelled answer puts the gate back to the last
// page shown, so pull-up and preloading work again; a success without an
// entity counts as a failure; answers of requests sent before a restart
// (pull-down, filter change, another period) are dropped (a generation
// count); an answer for a page already shown replaces that page instead of
// adding it again (a cached answer followed by the network's).
//
// Main thread; made with std::make_shared, then the view is loaded by its owner.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpMediaItemEntity.h"
#include "app/UI/Channel/VMChannelDetailControllerProtocol.h"
#include "app/UI/Channel/VMChannelItemBase.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpFilteViewController;

class VMTemplatePageBaseController : public VMUITableBaseViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate,
                                     public VMChannelDetailItemProtocol {
public:
  // The application's notification of a status-bar tap (object YES).
  static constexpr const char* kStatusBarTapped = "UIWindowLevelStatusBarTaped";
  using Entries = std::vector<VMEntityRef>;
  using Items = std::vector<std::shared_ptr<VmpMediaItemEntity>>;

  static constexpr std::int32_t kPromptWaiting = 0;
  static constexpr std::int32_t kPromptNoNetwork = 2;
  static constexpr std::int32_t kPromptTimeOut = 3;
  static constexpr double kBarHeight = 51;
  // How far below the screen's top a page's content starts: from system 7.0
  // the page's view fills the screen under the 64-point navigation bar
  // (status bar included); before 7.0 the view starts below the bar.
  static double tableViewTopDistance();

  VMTemplatePageBaseController(std::string channel, std::string channelId);
  ~VMTemplatePageBaseController() override;
  std::string class_name() const override { return "VMTemplatePageBaseController"; }

  // --- layout engine
  static std::int32_t rowLayoutOfPageType(std::int32_t pageType);
  std::int32_t getCurrentCellLayoutType() const { return rowLayoutOfPageType(m_curPageType); }
  std::size_t getTableViewRowCount() const;
  // The entries of table row `path.row`, nothing past the end.
  Items getCurCellItemsData(const platform::ui::IndexPath& path) const;

  // --- request cycle
  // Sends page p unless it (or a later one) was asked for; true when sent.
  virtual bool requestData(std::uint64_t page);
  virtual void requestDataWithLoadingIndicator();
  virtual void requestNextPageData();
  virtual void handleDataOnMainThread(const VMDisToUIDelegateEntity& result);
  virtual void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result);
  virtual void reloadData_RequestFail(const VMDisToUIDelegateEntity& result);
  virtual void reloadData_ExtraOperation() {}
  void handleRequestSuccess(const VMDisToUIDelegateEntity& result, bool isFiltePage);
  // A table still at offset 0 (never placed) moves to rest below its top inset.
  void restAtTopInsetWhenUnplaced();
  void handleRequestFailed(const VMDisToUIDelegateEntity& result);
  // Forgets requests in flight: their answers will be dropped.
  void restartRequests();
  // Adds page `page`'s entries (page 1 first empties the list; a page shown
  // already is replaced).
  void mergePage(std::uint64_t page, const Entries& entries);

  // --- covers and prompts
  // The waiting prompt on the page's view: at most one a page, so every
  // show has one hide (a cached answer and the network's hide it once).
  void showWaiting();
  void hideWaiting();
  void showNoNetAndRetry();
  void showNoResult();
  void showNoFilteResult();
  void showTips();
  void showNoNetTip();
  void showTimeOutTip();
  void retryButtonDown() override;

  // --- scrolling
  virtual void scrollToTop(bool animated);
  // The status bar was tapped (the application posts kStatusBarTapped): to
  // the top, unless a page is pushed above the tabs.
  void statusBarTaped();
  void preLoadNextPageData(platform::ui::ScrollView& scrollView);

  // --- filter panel (pages that have one)
  void showFilteView();
  void hideFilteView();
  bool isFilteViewAnimating() const { return m_isAnimating; }
  // A key-frame animation of the panel's vertical scale: `values` reached at
  // `keyTimes` (fractions of `duration`), ease-in-ease-out between them, the
  // last value kept afterwards.
  struct KeyframeAnimation {
    std::string keyPath;
    double duration = 0;
    std::vector<double> values;
    std::vector<double> keyTimes;
  };
  // The panel drops open (used from system 7.0 on).
  static KeyframeAnimation filteViewShowAnimation();
  // The panel folds up (used from system 7.0 on).
  static KeyframeAnimation filteViewHideAnimation();
  // Plays `animation` on `view`'s transform (platform clock).
  static void runKeyframeAnimation(const std::shared_ptr<platform::ui::View>& view,
                                   const KeyframeAnimation& animation);
  // A touch ended at `point` (in the page's view): one outside the open
  // panel's show rectangle closes the panel.
  virtual void touchesEnded(platform::ui::Point point);
  const std::shared_ptr<VmpFilteViewController>& filteController() const {
    return m_filteController;
  }

  // --- pull to refresh
  // Resets the paging and asks page 1 again; offline too, unless the page
  // says pullDownChecksNetwork() (then the header closes with the
  // no-network prompt).
  void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table) override;
  virtual bool pullDownChecksNetwork() const { return false; }
  void reloadTableViewDataSourcePullup(platform::ui::ScrollView& table) override;
  bool shouldReloadMore(platform::ui::ScrollView& table) override;
  bool ivoRefreshTableHeaderDataSourceIsLoading(VMIVORefreshTableHeaderView& view) override;

  // --- table (one section of rows by default)
  int number_of_rows(platform::ui::TableView& table, int section) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& scrollView) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView& scrollView, bool decelerate) override;
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;

  void channelDetailListItemTouched(VMChannelItemBase& /*item*/) override {}

  // --- accessors
  const std::string& channel() const { return m_channel; }
  const std::string& channelId() const { return m_channelId; }
  std::uint64_t curPageNum() const { return m_curPageNum; }
  std::uint64_t requestingPageNum() const { return m_requestingPageNum; }
  void setRequestingPageNum(std::uint64_t p) { m_requestingPageNum = p; }
  std::uint64_t totalNum() const { return m_totalNum; }
  std::int32_t curPageType() const { return m_curPageType; }
  const Entries& dataArray() const { return m_dataArray; }
  void setDataArray(Entries d) { m_dataArray = std::move(d); }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }
  bool isLoading() const { return m_isLoading; }
  void setIsLoading(bool on) { m_isLoading = on; }
  bool isFilteShow() const { return m_isFilteShow; }
  std::shared_ptr<VMChannelDetailControllerProtocol> channelDetailControllerDelegate() const {
    return m_delegate.lock();
  }
  void
  setChannelDetailControllerDelegate(const std::shared_ptr<VMChannelDetailControllerProtocol>& d) {
    m_delegate = d;
  }

  // Entries of a media list answer (any of the list entities) and its total.
  static Entries itemsOf(const VMDisToUIDelegateEntity& result);
  static std::optional<std::string> totalOf(const VMDisToUIDelegateEntity& result);
  static std::shared_ptr<VmpMediaItemEntity> asItem(const VMEntityRef& entry);

protected:
  void view_did_load() override;
  void view_did_appear(bool animated) override;

  // The page's request: key, and parameters beyond "pg" (and "assistantObj").
  virtual std::uint64_t requestKey() const { return 0; }
  virtual void addRequestParameters(pf::Dictionary& /*query*/, std::uint64_t /*page*/) const {}
  // The answer's entries and total (default: a media list).
  virtual Entries requestedData(const VMDisToUIDelegateEntity& result) const {
    return itemsOf(result);
  }
  virtual std::optional<std::string> totalMedias(const VMDisToUIDelegateEntity& result) const {
    return totalOf(result);
  }
  virtual double rowHeight(const platform::ui::IndexPath& /*path*/) const { return 0; }
  virtual std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& /*table*/, const platform::ui::IndexPath& /*path*/) {
    return nullptr;
  }
  double height_for_row(platform::ui::TableView& table,
                        const platform::ui::IndexPath& path) override;
  // Sends one request of `key`; the answer comes back to handleDataOnMainThread.
  void sendRequest(std::uint64_t key, pf::Dictionary query, pf::Dictionary other);
  // Takes a cell of the identifier or makes one with `make`, with this page as its delegate.
  template <class Cell, class Make>
  std::shared_ptr<Cell> reuseCell(platform::ui::TableView& table, const std::string& identifier,
                                  Make make) {
    if (auto cell = std::dynamic_pointer_cast<Cell>(table.dequeue_reusable_cell(identifier)))
      return cell;
    auto cell = make();
    cell->setChannelDetailItemDelegate(selfAsItemDelegate());
    return cell;
  }
  std::shared_ptr<VMChannelDetailItemProtocol> selfAsItemDelegate();
  // Before 7.0 a grouped table draws its own background behind a new cell
  // unless the cell brings a clear one: gives `cell` that clear view there.
  template <class Cell>
  static std::shared_ptr<Cell> clearBackgroundBelow7(std::shared_ptr<Cell> cell) {
    giveClearBackgroundBelow7(*cell);
    return cell;
  }
  static void giveClearBackgroundBelow7(platform::ui::TableViewCell& cell);
  // Makes the filter panel (for pages that have one) on `templateType`'s filters.
  void createFilteViewOn(const std::string& templateType);
  void addFilteChoices(const pf::Dictionary& choices);
  virtual void scrollToFilteStateTop();
  // The panel view's frame as laid out, whatever its fold animation shows.
  platform::ui::Rect filtePanelFrame() const;

  std::string m_channel;
  std::string m_channelId;
  std::uint64_t m_curPageNum = 0;
  std::uint64_t m_requestingPageNum = 0;
  std::uint64_t m_totalNum = 0;
  std::uint64_t m_defaultSelectedIndex = 0;
  std::int32_t m_curPageType = 0;
  Entries m_dataArray;
  std::vector<std::size_t> m_pageStarts; // where each page shown begins in m_dataArray
  // A later page answered with no entries: the list has ended whatever its total says.
  bool m_listEnded = false;
  bool m_isFirstComeIn = true;
  bool m_isFilteShow = false;
  bool m_isFilteShowAnimating = false;
  bool m_isAnimating = false;
  bool m_preLoad = false;
  bool m_isPreLoadData = false;
  double m_contentOffsetY = 0;
  double m_contentHeight = 0;
  std::uint64_t m_generation = 0;
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<VmpFilteViewController> m_filteController;
  pf::Dictionary m_userFiltedDic;
  bool m_isLoading = false;
  bool m_waitingShown = false;
  std::weak_ptr<VMChannelDetailControllerProtocol> m_delegate;
};
