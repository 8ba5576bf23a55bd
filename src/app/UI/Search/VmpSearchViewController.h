#pragma once
// The search screen. Opened over the root view (each opening a new screen)
// in a navigation controller of its own: the search box as the navigation
// bar's title view, a back item at the bar's left that closes the screen,
// the hot-word and history panels until the first search (with the waiting
// indicator as it opens), the suggestion list over a shade while typing,
// then two segments of results, "影视" (long videos, key 27) and "微视频" (short
// videos, key 28, asked the first time its segment is chosen), each a paged
// list with a pull-up footer, or the "no result" view.
//
// Every search start bumps the search generation: answers of an earlier
// keyword are dropped (they would mix two searches' items in one list). A
// failed answer is not rolled back: with the network up it leads to the
// no-result face, without it the list keeps its items and its page number.
// The cover shown for a failure without network retries the request of the
// list that failed. Main thread; make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/UI/Search/VmpRecommandSearchTableView.h"
#include "app/UI/Search/VmpRelatedSearchTipView.h"
#include "app/UI/Search/VmpSearchBar.h"
#include "app/UI/Search/VmpSearchHotTipsView.h"
#include "app/UI/Search/VmpSearchResultViews.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpSearchViewController : public VMUITableBaseViewController,
                                public platform::ui::TableViewDelegate,
                                public CustomSegmentedControlDelegate,
                                public VmpJumpToSearchResultDelegate,
                                public VmpSearchBarDelegate {
public:
  static constexpr std::uint64_t kMediaKey = 27;
  static constexpr std::uint64_t kVideoKey = 28;
  static constexpr double kNavH = 64;
  static constexpr const char* kMediaSegment = "影视";
  static constexpr const char* kVideoSegment = "微视频";

  enum class List { kMedia, kVideo };

  VmpSearchViewController();
  ~VmpSearchViewController() override;
  std::string class_name() const override { return "VmpSearchViewController"; }

  // Starts a search for `keyWord` ("hot", "history", "tip": no difference).
  void jumpTosSearchResult(const std::string& type, const std::string& keyWord) override;
  void jumpToSearchResult();
  void closeView();

  // VmpSearchBarDelegate
  void searchFieldTextChanged(const std::string& text) override;
  bool textFieldShouldReturn(platform::ui::TextField& field) override;

  // Segments
  std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control,
                                                  std::size_t index) override;
  void touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) override;

  // Requests and answers
  void requestMedia();
  void requestVideo();
  void onSearchLongVideoData(const VMDisToUIDelegateEntity& result, std::uint64_t generation);
  void onSearchShortVideo(const VMDisToUIDelegateEntity& result, std::uint64_t generation);
  void jumpToNoSearchResult();
  void showNoDataView();
  void hideLoading();
  void showPrompt();
  void removePromptView();
  void retryButtonDown() override;
  void hideOrShowSearchView(bool hide);

  void searchResultMediaCellPressed(int index);
  void searchResultVideoCellPressed(int index);
  // A recommended item of the no-result state: its media page.
  void searchNoResultCellPressed(int index);

  // Paging hooks of the table base.
  bool shouldReloadMore(platform::ui::ScrollView& table) override;
  void reloadTableViewDataSourcePullup(platform::ui::ScrollView& table) override;

  // TableViewDelegate of both result lists.
  double height_for_row(platform::ui::TableView& table, const platform::ui::IndexPath&) override;
  void scroll_view_did_scroll(platform::ui::ScrollView& s) override;
  void scroll_view_did_end_dragging(platform::ui::ScrollView& s, bool decelerate) override;

  // State, for tests and the screen's own parts.
  const std::string& keyWord() const { return m_keyWord; }
  int currentMediaPage() const { return m_currentMediaPage; }
  int currentVideoPage() const { return m_currentVideoPage; }
  bool noSearchMediaResult() const { return m_noSearchMediaResult; }
  bool noSearchVideoResult() const { return m_noSearchVideoResult; }
  bool needRequestVideo() const { return m_bNeedRequestVideo; }
  bool mediaLoading() const { return m_mediaLoading; }
  const VmpMediaResults& mediaDataSource() const { return *m_mediaDataSource; }
  const VmpVideoResults& videoDataSource() const { return *m_videoDataSource; }
  const std::shared_ptr<VmpSearchBar>& customSearchBar() const { return m_customSearchBar; }
  const std::shared_ptr<VmpRelatedSearchTipView>& tipTableView() const { return m_tipTableView; }
  const std::shared_ptr<VmpSearchHotTipsView>& hotTipsView() const { return m_searchHotTipsView; }
  const std::shared_ptr<VmpSearchHistoryView>& historyView() const { return m_searchHistoryView; }
  const std::shared_ptr<VmpSearchResultLongVideoView>& mediaTable() const {
    return m_searchResultMediaTable;
  }
  const std::shared_ptr<VmpSearchResultShortVideoView>& videoTable() const {
    return m_searchResultVideoTable;
  }
  const std::shared_ptr<VmpNoSearchVideoView>& noResultView() const {
    return m_noSearchShortVideoView;
  }
  const std::shared_ptr<VMCustomSegmentedControl>& segmentedControl() const {
    return m_pageSegmentedControl;
  }
  const std::shared_ptr<VmpRecommandSearchTableView>& recommandTable() const {
    return m_recommandTable;
  }
  const VmpHotItems& hotTipsArray() const { return *m_hotTipsArray; }
  // The keyboard is up (the device's keyboard notifications).
  bool keyboardIsVisible() const { return m_keyboardIsVisible; }
  void keyboardDidShow();
  void keyboardDidHide();

  enum class SegmentCap { kFirst, kLast };
  // The pressed picture of a segment: `buttonWidth` wide, as high as
  // `picture`, which is stretched (left cap `capWidth`) over it with the
  // outer edge of the control left clear.
  static std::shared_ptr<const platform::ui::Image>
  image(const platform::ui::Image& picture, SegmentCap cap, int capWidth, int buttonWidth);

  void load_view() override;
  void view_did_load() override;
  void view_did_disappear(bool animated) override;

private:
  void recodeHistoryData();
  void requestList(List list);
  bool keyboardUpAndTipsHidden() const;

  std::shared_ptr<VmpSearchBar> m_customSearchBar;
  std::shared_ptr<VmpRelatedSearchTipView> m_tipTableView;
  std::shared_ptr<VmpSearchHotTipsView> m_searchHotTipsView;
  std::shared_ptr<VmpSearchHistoryView> m_searchHistoryView;
  std::shared_ptr<VmpSearchResultLongVideoView> m_searchResultMediaTable;
  std::shared_ptr<VmpSearchResultShortVideoView> m_searchResultVideoTable;
  std::shared_ptr<VmpMediaResults> m_mediaDataSource = std::make_shared<VmpMediaResults>();
  std::shared_ptr<VmpVideoResults> m_videoDataSource = std::make_shared<VmpVideoResults>();
  std::shared_ptr<platform::ui::View> m_segmentedBar;
  std::shared_ptr<VMCustomSegmentedControl> m_pageSegmentedControl;
  std::shared_ptr<VmpNoSearchVideoView> m_noSearchShortVideoView;
  // Recommended items of the no-result state: made hidden, never filled by
  // the catalogue's answers.
  std::shared_ptr<VmpRecommandSearchTableView> m_recommandTable;
  std::shared_ptr<VmpHotItems> m_hotTipsArray = std::make_shared<VmpHotItems>();
  std::shared_ptr<platform::ui::View> m_shadeButton;
  std::shared_ptr<platform::ui::View> m_promptView;
  std::shared_ptr<platform::ui::TapGestureRecognizer> m_tapRecognizer;
  std::shared_ptr<platform::ui::ScrollView> m_currentSearchTableView;

  int m_currentMediaPage = 1;
  int m_currentVideoPage = 1;
  std::int64_t m_totalLongVideoItems = 0;
  std::int64_t m_totalShortVideoItems = 0;
  bool m_mediaLoading = false;
  bool m_videoLoading = false;
  bool m_noSearchMediaResult = false;
  bool m_noSearchVideoResult = false;
  bool m_bNeedRequestVideo = true;
  bool m_keyboardIsVisible = false;
  std::string m_keyWord;
  std::uint64_t m_generation = 0;  // of the search shown
  List m_coverList = List::kMedia; // what the cover's retry asks again
};
