/*
 * Runs the search screen: its views are built once in view_did_load and then switched by hiding
 * and reordering. A returned text or a chosen word sets m_keyWord and leads to jumpToSearchResult,
 * which empties both result lists, raises m_generation and asks for the first media page; the
 * first video page waits until its segment is touched. Replies come back through requestList,
 * which drops those of an older generation, and their items are appended to lists shared with the
 * tables. Scrolling asks for further pages, held back by one loading flag for each list.
 */
#include "app/UI/Search/VmpSearchViewController.h"

#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Search/VmpSearchHistory.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Animator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

const pui::Color kSearchViewControllerOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
constexpr double kScreenW = 1024;
constexpr double kScreenH = 768;

// Gives null both for a missing object and for one of another type; the reply handlers treat
// either as an empty answer.
template <class T> std::shared_ptr<T> entityOf(const VMDisToUIDelegateEntity& result) {
  return std::dynamic_pointer_cast<T>(result.returnObj);
}

// A missing or non-numeric total counts as 0, which makes shouldReloadMore answer false, so no
// further page is asked for.
std::int64_t totalOf(const std::optional<std::string>& text) {
  return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

} // namespace

VmpSearchViewController::VmpSearchViewController() = default;

VmpSearchViewController::~VmpSearchViewController() = default;

void VmpSearchViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, kScreenW, kScreenH});
  view->set_identifier("VmpSearchViewController");
  set_view(view);
}

void VmpSearchViewController::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  // shared_from_this needs the controller to be owned by a shared_ptr already. The blocks below
  // capture the weak pointer, since they are kept by objects this controller owns and a strong one
  // would form a cycle that never frees it.
  auto self = std::static_pointer_cast<VmpSearchViewController>(shared_from_this());
  std::weak_ptr<VmpSearchViewController> weak = self;
  auto root = view();
  root->set_background_color(pui::Color::white());

  // Result lists, hidden until the first search.
  const pui::Rect listFrame{0, 10, kScreenW, kScreenH - 10};
  m_searchResultMediaTable = VmpSearchResultLongVideoView::create(listFrame);
  // The table holds the list weakly, so this controller must keep the same list object: a new
  // search clears it in place, and putting another in the member would leave the table with none.
  m_searchResultMediaTable->setMediaDataSource(m_mediaDataSource);
  m_searchResultMediaTable->set_table_delegate(self);
  m_searchResultMediaTable->selectedLongVideoBlock = [weak](int index) {
    if (auto s = weak.lock()) s->searchResultMediaCellPressed(index);
  };
  m_searchResultVideoTable = VmpSearchResultShortVideoView::create(listFrame);
  m_searchResultVideoTable->setVideoDataSource(m_videoDataSource);
  m_searchResultVideoTable->set_table_delegate(self);
  m_searchResultVideoTable->selectedVideoBlock = [weak](int index) {
    if (auto s = weak.lock()) s->searchResultVideoCellPressed(index);
  };
  root->add_subview(m_searchResultMediaTable);
  root->add_subview(m_searchResultVideoTable);
  addBottomRefreshView(m_searchResultMediaTable, kNavH + 60);
  addBottomRefreshView(m_searchResultVideoTable, kNavH + 60);
  m_currentSearchTableView = m_searchResultMediaTable;

  // The no-result view starts at kNavH + 60, the lower edge of the segmented bar, which is 60 high
  // from kNavH.
  m_noSearchShortVideoView =
      vmpMake<VmpNoSearchVideoView>(pui::Rect{0, kNavH + 60, kScreenW, kScreenH - kNavH - 60});
  m_noSearchShortVideoView->set_hidden(true);
  root->add_subview(m_noSearchShortVideoView);
  m_recommandTable = VmpRecommandSearchTableView::create(
      pui::Rect{0, kNavH + 60, kScreenW, kScreenH - kNavH - 60});
  m_recommandTable->setHotTipsArray(m_hotTipsArray);
  m_recommandTable->selectedVideoBlock = [weak](int index) {
    if (auto s = weak.lock()) s->searchNoResultCellPressed(index);
  };
  root->add_subview(m_recommandTable);

  // The search box is the navigation bar's title view.
  m_customSearchBar = VmpSearchBar::create(self);
  m_customSearchBar->set_frame(pui::Rect{100, 0, VmpSearchBar::kWidth, VmpSearchBar::kHeight});
  navigation_item().set_title_view(m_customSearchBar);
  m_customSearchBar->becomeFirstResponder();

  // Centred across the screen: (1024 - 357) / 2 puts the left edge at 333.5.
  m_tipTableView =
      VmpRelatedSearchTipView::create(pui::Rect{(kScreenW - 357) / 2, 65, 357, 300}, self);
  root->add_subview(m_tipTableView);
  m_shadeButton = std::make_shared<pui::View>(pui::Rect{0, 0, kScreenW, kScreenH});
  m_shadeButton->set_identifier("searchShade");
  m_shadeButton->set_background_color(pui::Color::rgba(0, 0, 0, 0.2));
  m_shadeButton->set_exclusive_touch(true);
  m_shadeButton->set_hidden(true);
  root->add_subview(m_shadeButton);
  // The suggestion view is given the shade so that the two can change together; this controller
  // also sets the list's alpha to 0 and hides the shade as a pair.
  m_tipTableView->setShadeButton(m_shadeButton);

  m_segmentedBar = std::make_shared<pui::View>(pui::Rect{0, kNavH, kScreenW, 60});
  m_segmentedBar->set_identifier("segmentedBar");
  m_segmentedBar->set_background_color(pui::Color::white(0.95));
  m_segmentedBar->set_hidden(true);
  root->add_subview(m_segmentedBar);
  auto divider = VmpImageNamed("devide_line");
  const double d = divider ? divider->size().width : 1;
  m_pageSegmentedControl =
      VMCustomSegmentedControl::create(2, pui::Size{80, 29}, divider, 100, self);
  // Two segments of 80 and the divider make the width: with a divider 1 wide that is 161, and the
  // left edge falls at (1024 - 161) / 2 = 431.5.
  m_pageSegmentedControl->set_frame(pui::Rect{(kScreenW - (d + 160)) / 2, 15, d + 160, 29});
  m_pageSegmentedControl->setSelectedIndex(0);
  // The last segment sits 1 point to the left, over the divider's edge.
  if (const auto& buttons = m_pageSegmentedControl->buttons(); !buttons.empty()) {
    pui::Rect f = buttons.back()->frame();
    f.origin.x -= 1;
    buttons.back()->set_frame(f);
  }
  m_segmentedBar->add_subview(m_pageSegmentedControl);
  // The order matters: the shade is raised first and the suggestion list after it, so the list
  // lies over the shade and not under it.
  root->bring_subview_to_front(*m_shadeButton);
  root->bring_subview_to_front(*m_tipTableView);

  // The panels go beneath everything made above: all of that stays hidden,
  // clear or at alpha 0 until typing or a search brings what it shows to the
  // front, so the panels are seen and touched as they would be on top.
  m_searchHotTipsView = VmpSearchHotTipsView::create(root->bounds(), self);
  root->insert_subview(m_searchHotTipsView, 0);
  m_searchHistoryView =
      VmpSearchHistoryView::create(pui::Rect{512, 0, kScreenW / 2, kScreenH}, self);
  // Index 1 puts the history panel just above the hot-word panel, whose right half it overlaps
  // from x 512.
  root->insert_subview(m_searchHistoryView, 1);

  // The bar's left side: a -10 fixed space, then the back item.
  auto backItem = pui::BarButtonItem::with_image(VmpImageNamed("history_goback.png"), [weak] {
    if (auto s = weak.lock()) s->closeView();
  });
  backItem->set_tint_color(pui::Color::dark_gray());
  backItem->view()->set_identifier("back");
  // The negative space pulls the back item 10 points nearer to the screen's edge.
  navigation_item().set_left_bar_button_items({pui::BarButtonItem::fixed_space(-10), backItem});

  // A tap beside the keyboard's field only puts the keyboard away.
  m_tapRecognizer = std::make_shared<pui::TapGestureRecognizer>();
  // The recognizer refuses a touch while the keyboard is down or the suggestions are shown, so
  // that it takes no part in taps on the panels, results or suggestions then.
  m_tapRecognizer->should_receive_touch = [weak](pui::Point) {
    auto s = weak.lock();
    return s && s->keyboardUpAndTipsHidden();
  };
  m_tapRecognizer->add_action([weak](pui::GestureRecognizer& g) {
    auto s = weak.lock();
    if (s && g.state() == pui::GestureState::kEnded) s->m_customSearchBar->resignFirstResponder();
  });
  root->add_gesture_recognizer(m_tapRecognizer);

  // Whether the keyboard is up, as the device tells it: from the end of its
  // rise until it starts to go down.
  auto& center = pf::NotificationCenter::default_center();
  // The observers are registered for this controller, which lets closeView remove them together
  // with one call.
  center.add_observer(weak, pui::Keyboard::kDidShowNotification, [weak](const pf::Notification&) {
    if (auto s = weak.lock()) s->keyboardDidShow();
  });
  center.add_observer(weak, pui::Keyboard::kWillHideNotification, [weak](const pf::Notification&) {
    if (auto s = weak.lock()) s->keyboardDidHide();
  });

  // The screen opens with the waiting indicator, above the panels.
  showPrompt();
}

void VmpSearchViewController::keyboardDidShow() { m_keyboardIsVisible = true; }

void VmpSearchViewController::keyboardDidHide() { m_keyboardIsVisible = false; }

// Decides whether m_tapRecognizer may take a touch. The flag follows the keyboard notifications,
// so it is still false while the keyboard is rising.
bool VmpSearchViewController::keyboardUpAndTipsHidden() const {
  return m_keyboardIsVisible && m_tipTableView && !m_tipTableView->isShown();
}

void VmpSearchViewController::view_did_disappear(bool) {
  if (m_customSearchBar) m_customSearchBar->resignFirstResponder();
}

// Takes the whole navigation controller's view off its superview instead of popping one page. The
// observers and the recognizer go first, so that neither acts on a screen that is no longer shown.
void VmpSearchViewController::closeView() {
  pf::NotificationCenter::default_center().remove_observer(this);
  if (m_tapRecognizer) view()->remove_gesture_recognizer(*m_tapRecognizer);
  if (auto nav = navigation_controller()) nav->view()->remove_from_superview();
}

void VmpSearchViewController::searchFieldTextChanged(const std::string& text) {
  m_tipTableView->searchFieldTextChanged(text);
}

bool VmpSearchViewController::textFieldShouldReturn(pui::TextField& field) {
  // Return on an empty field changes nothing: no search starts, and the current keyword and
  // results stay.
  if (field.text().empty()) return false;
  m_keyWord = field.text();
  std::weak_ptr<VmpSearchViewController> weak =
      std::static_pointer_cast<VmpSearchViewController>(shared_from_this());
  m_tipTableView->set_alpha(0);
  m_shadeButton->set_hidden(true);
  // The suggestion list fades for 0.1 s before the search starts; the search
  // is of the text returned, even when another return came in between.
  platform::runloop::Timer::scheduled_seconds(
      0.1, platform::runloop::Repeat::kOnce,
      [weak, keyWord = m_keyWord](platform::runloop::Timer&) {
        // Two returns within 0.1 s run two searches in turn. The second raises m_generation again,
        // so a reply to the first that comes later is dropped.
        if (auto s = weak.lock()) {
          s->m_keyWord = keyWord;
          s->jumpToSearchResult();
        }
      });
  return true;
}

// Starts the search at once, without the delay used for the return key. The first argument is
// ignored.
void VmpSearchViewController::jumpTosSearchResult(const std::string&, const std::string& keyWord) {
  m_keyWord = keyWord;
  jumpToSearchResult();
}

void VmpSearchViewController::hideOrShowSearchView(bool hide) {
  if (m_searchHotTipsView) m_searchHotTipsView->set_hidden(hide);
  if (m_searchHistoryView) m_searchHistoryView->set_hidden(hide);
}

void VmpSearchViewController::recodeHistoryData() {
  VmpSearchHistory::record(pf::UserDefaults::standard(), m_keyWord);
}

// Every search starts here, and m_keyWord must be set before the call. All state of the last
// search is reset before the first request goes out, because requestList reads the keyword, page
// and generation when it is called.
void VmpSearchViewController::jumpToSearchResult() {
  // Makes replies still under way out of date: a request sent in generation 3 finds 4 here when
  // its reply arrives and is dropped.
  ++m_generation;
  hideOrShowSearchView(true);
  recodeHistoryData();
  m_pageSegmentedControl->setSelectedIndex(0);
  m_currentSearchTableView = m_searchResultMediaTable;
  m_keyWord = VmpSearchHistory::trimmed(m_keyWord);
  m_customSearchBar->setSearchFieldText(m_keyWord);
  m_customSearchBar->resignFirstResponder();
  m_currentMediaPage = 1;
  m_currentVideoPage = 1;
  // The flags must be cleared here because a dropped reply does not clear them; one left set would
  // block paging for the new search.
  m_mediaLoading = false;
  m_videoLoading = false;
  // The lists are emptied before the reloads, so the tables ask for rows of an empty list and the
  // old items vanish at once.
  m_mediaDataSource->clear();
  m_videoDataSource->clear();
  m_searchResultMediaTable->reload_data();
  m_searchResultVideoTable->reload_data();
  m_segmentedBar->set_hidden(false);
  m_searchResultMediaTable->set_hidden(false);
  m_searchResultVideoTable->set_hidden(true);
  m_noSearchShortVideoView->set_hidden(true);
  // Makes the first touch on the video segment ask for the new keyword's videos; until then only
  // media is requested.
  m_bNeedRequestVideo = true;
  m_noSearchMediaResult = false;
  m_noSearchVideoResult = false;
  // The bar is raised last because the tables start at y 10 and would otherwise cover it.
  view()->bring_subview_to_front(*m_searchResultMediaTable);
  view()->bring_subview_to_front(*m_searchResultVideoTable);
  view()->bring_subview_to_front(*m_segmentedBar);
  // Must follow the reordering above: the waiting layer is added on top, and raising the tables
  // afterwards would cover it.
  showPrompt();
  requestMedia();
}

// Makes the button for one segment: index 0 is media and starts selected, any other index is
// video. Without the background picture, a pressed or selected segment is told apart by its white
// title alone.
std::shared_ptr<pui::Button> VmpSearchViewController::buttonFor(VMCustomSegmentedControl& control,
                                                                std::size_t index) {
  control.setSegmentType(2);
  auto button = std::make_shared<pui::Button>(pui::Rect{0, 0, 81, 29},
                                              index == 0 ? kMediaSegment : kVideoSegment,
                                              pui::ButtonType::kCustom);
  button->set_font(pui::Font::system(16));
  button->set_title_color(kSearchViewControllerOrange);
  button->set_title_color(pui::Color::white(), pui::ControlState::kSelected);
  button->set_title_color(pui::Color::white(), pui::ControlState::kHighlighted);
  if (auto picture = VmpImageNamed("segment_pressed")) {
    auto pressed = image(*picture, index == 0 ? SegmentCap::kFirst : SegmentCap::kLast, 1, 81);
    button->set_background_image(pressed, pui::ControlState::kSelected);
    button->set_background_image(pressed, pui::ControlState::kHighlighted);
  }
  button->set_identifier(index == 0 ? "segment:media" : "segment:video");
  if (index == 0) button->set_selected(true);
  return button;
}

// Draws the picture onto a canvas as wide as the button. For a width of 81 and a height of 29, the
// first segment is drawn at x 1 to 82, so it reaches the canvas's right edge and is cut there; the
// last runs from -1 to 79, which leaves 2 points free on the right.
std::shared_ptr<const pui::Image> VmpSearchViewController::image(const pui::Image& picture,
                                                                 SegmentCap cap, int capWidth,
                                                                 int buttonWidth) {
  // 1 point in from the top and bottom; the first segment from x 1, the
  // last from x -1 and a point narrower, so the control's outer edges (its
  // frame's border) stay clear.
  const double h = picture.height();
  const pui::Rect into = cap == SegmentCap::kFirst ? pui::Rect{1, 1, double(buttonWidth), h - 2}
                                                   : pui::Rect{-1, 1, buttonWidth - 1.0, h - 2};
  pui::Image out(buttonWidth, picture.height());
  {
    // The inner block ends the context before the image is moved out, since the context draws into
    // that image.
    pui::GraphicsContext ctx(out);
    ctx.draw_image(picture.stretchable(capWidth, 0), into);
  }
  return std::make_shared<const pui::Image>(std::move(out));
}

// Index 1 shows the videos, any other the media. Both branches use the stored no-result flags, so
// switching back brings up what the last reply left without asking again.
void VmpSearchViewController::touchUpInsideSegment(VMCustomSegmentedControl&, std::size_t index) {
  m_customSearchBar->resignFirstResponder();
  if (index == 1) {
    m_currentSearchTableView = m_searchResultVideoTable;
    if (!m_noSearchVideoResult) {
      m_noSearchShortVideoView->set_hidden(true);
      m_searchResultMediaTable->set_hidden(true);
      m_searchResultVideoTable->set_hidden(false);
      // A successful video reply clears this flag, so coming back to the segment after one shows
      // the loaded list without another request.
      if (m_bNeedRequestVideo) {
        showPrompt();
        requestVideo();
      }
    } else {
      m_searchResultMediaTable->set_hidden(true);
      m_searchResultVideoTable->set_hidden(true);
      m_noSearchShortVideoView->set_hidden(false);
    }
    return;
  }
  m_currentSearchTableView = m_searchResultMediaTable;
  m_searchResultVideoTable->set_hidden(true);
  // The same flag drives both lines in opposite ways, so exactly one of the media list and the
  // no-result view is visible.
  m_searchResultMediaTable->set_hidden(m_noSearchMediaResult);
  m_noSearchShortVideoView->set_hidden(!m_noSearchMediaResult);
}

void VmpSearchViewController::requestMedia() { requestList(List::kMedia); }

void VmpSearchViewController::requestVideo() { requestList(List::kVideo); }

// Asks for the current page of one list. The page number is read here, so a caller that wants the
// next page must raise it first. Keyword and generation are copied into the reply block, since the
// members may belong to another search when the answer comes; the copied keyword serves only the
// log line.
void VmpSearchViewController::requestList(List list) {
  const bool media = list == List::kMedia;
  const int page = media ? m_currentMediaPage : m_currentVideoPage;
  const std::uint64_t generation = m_generation;
  std::weak_ptr<VmpSearchViewController> weak =
      std::static_pointer_cast<VmpSearchViewController>(shared_from_this());
  pf::Dictionary query{{"q", m_keyWord}, {"pg", std::to_string(page)}};
  VmpScreenServices::shared().request(
      media ? kMediaKey : kVideoKey, std::move(query), std::nullopt,
      [weak, media, generation, keyWord = m_keyWord](const VMDisToUIDelegateEntity& result) {
        auto self = weak.lock();
        if (!self) return;
        // Compared when the reply arrives, not when it is sent, because a new search may start at
        // any time between the two.
        if (generation != self->m_generation) {
          // A search started since: its lists are not this keyword's.
          platform::PlatformLog::diagnostic("search: a late " +
                                            std::string(media ? "media" : "video") +
                                            " reply for \"" + keyWord + "\" dropped");
          return;
        }
        if (media) {
          self->onSearchLongVideoData(result, generation);
        } else {
          self->onSearchShortVideo(result, generation);
        }
      });
}

// Handles one media page. A failure with the network up shows the no-result view; with it down,
// items already loaded stay in place under a message, and with nothing loaded a cover with a retry
// follows after a second. A success appends the items to the list.
void VmpSearchViewController::onSearchLongVideoData(const VMDisToUIDelegateEntity& result,
                                                    std::uint64_t generation) {
  // An answer of an earlier keyword would mix its items into this search.
  if (generation != m_generation) return;
  auto& services = VmpScreenServices::shared();
  const bool netUp = services.isNetAvailable();
  if (result.returnType != 0) {
    if (netUp) {
      services.showPrompt(3, {}, nullptr);
      m_noSearchMediaResult = true;
      jumpToNoSearchResult();
    } else if (!m_mediaDataSource->empty()) {
      services.showPrompt(2, {}, nullptr);
      m_mediaLoading = false;
      doneLoadingTableViewData(*m_searchResultMediaTable);
    } else {
      std::weak_ptr<VmpSearchViewController> weak =
          std::static_pointer_cast<VmpSearchViewController>(shared_from_this());
      // The generation is tested again when the timer fires: a search started within that second
      // has its own results on the way, and the cover must not be laid over them.
      platform::runloop::Timer::scheduled_seconds(1.0, platform::runloop::Repeat::kOnce,
                                                  [weak, generation](platform::runloop::Timer&) {
                                                    auto s = weak.lock();
                                                    if (s && s->m_generation == generation)
                                                      s->showNoDataView();
                                                  });
    }
    hideLoading();
    return;
  }
  // Takes away a cover that an earlier failure may have left, before the results are shown.
  hideDefaultImage(*view());
  auto entity = entityOf<VMSeachResultMediaEntity>(result);
  // The total is taken anew from each page. An answer of an unexpected type sets it to 0, which
  // ends the paging.
  m_totalLongVideoItems = entity ? totalOf(entity->total) : 0;
  if (entity && entity->medias && !entity->medias->empty()) {
    // Null entries are left out, so the list holds none; searchResultMediaCellPressed relies on
    // this and uses the item without a test.
    for (const auto& item : *entity->medias)
      if (item) m_mediaDataSource->push_back(item);
    m_searchResultMediaTable->reload_data();
    m_noSearchMediaResult = false;
  } else {
    jumpToNoSearchResult();
    m_noSearchMediaResult = true;
  }
  // Suggestions may have opened while the request was running; the results put them and their
  // shade away.
  m_tipTableView->set_alpha(0);
  m_shadeButton->set_hidden(true);
  // Until this flag is cleared, reloadTableViewDataSourcePullup ignores further pulls on the media
  // list.
  m_mediaLoading = false;
  doneLoadingTableViewData(*m_searchResultMediaTable);
  hideLoading();
}

// Handles one video page, with the same cases as for media, except that the cover for an empty
// list with the network down appears at once and not after a second.
void VmpSearchViewController::onSearchShortVideo(const VMDisToUIDelegateEntity& result,
                                                 std::uint64_t generation) {
  if (generation != m_generation) return;
  auto& services = VmpScreenServices::shared();
  const bool netUp = services.isNetAvailable();
  if (result.returnType != 0) {
    m_noSearchVideoResult = true;
    if (netUp) {
      m_searchResultVideoTable->set_hidden(true);
      m_noSearchShortVideoView->set_hidden(false);
      // Raised because jumpToSearchResult brought both tables and the segmented bar to the front,
      // above this view.
      view()->bring_subview_to_front(*m_noSearchShortVideoView);
    } else if (!m_videoDataSource->empty()) {
      services.showPrompt(2, {}, nullptr);
      m_videoLoading = false;
      doneLoadingTableViewData(*m_searchResultVideoTable);
    } else {
      // Remembers which list failed, so that retryButtonDown asks for videos and not for media.
      m_coverList = List::kVideo;
      showDefaultViewWithView(*view(), 0);
    }
    hideLoading();
    return;
  }
  auto entity = entityOf<VMSeachResultVideoEntity>(result);
  m_totalShortVideoItems = entity ? totalOf(entity->total) : 0;
  if (entity && entity->videos && !entity->videos->empty()) {
    // Here too null entries are skipped, which searchResultVideoCellPressed relies on.
    for (const auto& item : *entity->videos)
      if (item) m_videoDataSource->push_back(item);
    m_searchResultVideoTable->reload_data();
    m_noSearchVideoResult = false;
    m_searchResultVideoTable->set_hidden(false);
    m_noSearchShortVideoView->set_hidden(true);
  } else if (m_videoDataSource->empty()) {
    m_searchResultVideoTable->set_hidden(true);
    m_noSearchShortVideoView->set_hidden(false);
    view()->bring_subview_to_front(*m_noSearchShortVideoView);
    m_noSearchVideoResult = true;
  }
  m_videoLoading = false;
  // From here on, touching the video segment shows the list as it is; further pages come only from
  // scrolling, until a new search sets the flag again.
  m_bNeedRequestVideo = false;
  m_pageSegmentedControl->setSelectedIndex(1);
  doneLoadingTableViewData(*m_searchResultVideoTable);
  hideLoading();
}

// Shows the no-result view for media. It does not set m_noSearchMediaResult: the caller must do
// so, or touchUpInsideSegment would show the empty table when the user returns to the media
// segment.
void VmpSearchViewController::jumpToNoSearchResult() {
  m_pageSegmentedControl->setSelectedIndex(0);
  hideOrShowSearchView(true);
  m_hotTipsArray->clear();
  m_searchResultMediaTable->set_hidden(true);
  m_searchResultVideoTable->set_hidden(true);
  m_noSearchShortVideoView->set_hidden(false);
  view()->bring_subview_to_front(*m_noSearchShortVideoView);
  // A keyword without media may still have videos, so touching the video segment must send a
  // request.
  m_bNeedRequestVideo = true;
}

// Puts the cover over the screen for a failed media request and notes the list for the retry.
void VmpSearchViewController::showNoDataView() {
  m_coverList = List::kMedia;
  showDefaultViewWithView(*view(), 8);
}

// Repeats the failed request with the same keyword and page. It leaves m_generation alone, so this
// is not a new search and loaded items stay.
void VmpSearchViewController::retryButtonDown() {
  hideDefaultImage(*view());
  showPrompt();
  if (m_coverList == List::kVideo) {
    // The failure had set this flag; left set, touching the video segment would show the no-result
    // view while the retry is still running.
    m_noSearchVideoResult = false;
    requestVideo();
  } else {
    requestMedia();
  }
}

void VmpSearchViewController::showPrompt() {
  // Removing the old layer first keeps at most one on screen, however often a search, segment
  // touch or retry calls this.
  removePromptView();
  m_promptView = std::make_shared<pui::View>(pui::Rect{0, 70, kScreenW, kScreenH});
  m_promptView->set_identifier("searchPromptView");
  // The layer lies over the panels and results, so it has to pass touches on to them while the
  // indicator spins.
  m_promptView->set_user_interaction_enabled(false);
  view()->add_subview(m_promptView);
  // A short spin placed high on the layer, where the result rows will appear.
  VmpScreenServices::shared().showWaitingPromptFor(m_promptView, 0.5, 200);
}

// Both steps are needed: the service ends its indicator, and the layer that carried it is then
// taken off the screen.
void VmpSearchViewController::hideLoading() {
  VmpScreenServices::shared().hidePrompt(0);
  removePromptView();
}

void VmpSearchViewController::removePromptView() {
  if (m_promptView) m_promptView->remove_from_superview();
  m_promptView.reset();
}

void VmpSearchViewController::searchResultMediaCellPressed(int index) {
  m_customSearchBar->resignFirstResponder();
  // The index comes from a view filled earlier, and a new search may have emptied the list since,
  // so it is checked against the present size.
  if (index < 0 || static_cast<std::size_t>(index) >= m_mediaDataSource->size()) return;
  const auto& item = (*m_mediaDataSource)[static_cast<std::size_t>(index)];
  auto& services = VmpScreenServices::shared();
  // The page maker is a replaceable function; while none is set, a touch opens nothing.
  if (!services.makeMediaPage) return;
  if (auto page =
          services.makeMediaPage(item->id.value_or(""), "mplay", item->name.value_or(""), "", ""))
    services.pushPage(page);
}

void VmpSearchViewController::searchNoResultCellPressed(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_hotTipsArray->size()) return;
  const auto& item = (*m_hotTipsArray)[static_cast<std::size_t>(index)];
  auto& services = VmpScreenServices::shared();
  // Unlike the result lists, this array is not filtered here for null entries, so the item is
  // tested before use.
  if (!item || !services.makeMediaPage) return;
  if (auto page = services.makeMediaPage(item->media_id.value_or(""), item->media_type.value_or(""),
                                         item->name_cn.value_or(""), "", ""))
    services.pushPage(page);
}

void VmpSearchViewController::searchResultVideoCellPressed(int index) {
  m_customSearchBar->resignFirstResponder();
  if (index < 0 || static_cast<std::size_t>(index) >= m_videoDataSource->size()) return;
  const auto& item = (*m_videoDataSource)[static_cast<std::size_t>(index)];
  auto& services = VmpScreenServices::shared();
  if (!services.makeMediaPage) return;
  // Differs from the media case in the page type and in passing on the item's vv text, empty when
  // missing.
  if (auto page = services.makeMediaPage(item->id.value_or(""), "vplay", item->name.value_or(""),
                                         item->vv.value_or(""), ""))
    services.pushPage(page);
}

// The tag tells the lists apart, and any tag but the media one counts as video. With a total of
// 50, 20 loaded items allow another page and 50 do not. The size is cast to a signed type so that
// a negative total also gives false.
bool VmpSearchViewController::shouldReloadMore(pui::ScrollView& table) {
  if (table.tag() == VmpSearchResultLongVideoView::kTag)
    return static_cast<std::int64_t>(m_mediaDataSource->size()) < m_totalLongVideoItems;
  return static_cast<std::int64_t>(m_videoDataSource->size()) < m_totalShortVideoItems;
}

// The flag lets one page request run at a time for each list, however often the pull repeats. Page
// and flag are set before the request: requestList reads the page, and a reply that came during
// the call would clear the flag, which setting it afterwards would undo.
void VmpSearchViewController::reloadTableViewDataSourcePullup(pui::ScrollView& table) {
  if (table.tag() == VmpSearchResultLongVideoView::kTag) {
    if (m_mediaLoading) return;
    ++m_currentMediaPage;
    m_mediaLoading = true;
    requestMedia();
    return;
  }
  if (m_videoLoading) return;
  ++m_currentVideoPage;
  m_videoLoading = true;
  requestVideo();
}

double VmpSearchViewController::height_for_row(pui::TableView& table, const pui::IndexPath&) {
  return table.tag() == VmpSearchResultLongVideoView::kTag
             ? VmpSearchResultLongVideoView::kRowHeight
             : VmpSearchResultShortVideoView::kRowHeight;
}

// Passes on the loading flag of the table being scrolled, since each list loads its pages
// independently of the other.
void VmpSearchViewController::scroll_view_did_scroll(pui::ScrollView& s) {
  scrollViewDidScroll(s, s.tag() == VmpSearchResultLongVideoView::kTag ? m_mediaLoading
                                                                       : m_videoLoading);
}

void VmpSearchViewController::scroll_view_did_end_dragging(pui::ScrollView& s, bool decelerate) {
  scrollViewDidEndDragging(s, decelerate);
}
