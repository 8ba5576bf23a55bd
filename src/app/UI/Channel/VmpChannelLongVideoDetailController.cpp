/*
 * Switches a channel page between four tab pages and toggles the filter panel of the first.
 * view_did_load builds the bar and calls the subclass's createTabControllers, which makes the
 * pages and ends in installTabControllers. Taps then run through subChannelClicked to
 * changeToController, which swaps the page views, and the chosen page is told to show its list.
 * The subclasses differ in the page classes they make and in the album type they open.
 */
#include "app/UI/Channel/VmpChannelLongVideoDetailController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "platform/RunLoop.h"

namespace ui = platform::ui;

VmpChannelLongVideoDetailController::VmpChannelLongVideoDetailController(
    const std::string& templateType, std::string channelType, std::string channelId,
    std::string title)
    : VMChannelBaseDetailController(templateType, std::move(channelType), std::move(channelId),
                                    std::move(title)) {
  // The page type is the tab index plus one, so 2 is "推荐". It has to agree with the index 1 given
  // to the bar and with the page that installTabControllers shows first.
  m_curPageType = 2;
}

void VmpChannelLongVideoDetailController::view_did_load() {
  VMChannelBaseDetailController::view_did_load();
  // shared_from_this needs a shared_ptr that already owns the page, so the bar and its delegate
  // cannot be set up in the constructor.
  auto self = std::static_pointer_cast<VmpChannelLongVideoDetailController>(shared_from_this());
  m_topBar = VmpSubChannelBar::create<VmpLongVideoSubChannelBar>(
      ui::Rect(0, VMTemplatePageBaseController::tableViewTopDistance(), 1024,
               VMTemplatePageBaseController::kBarHeight),
      {"全部", "推荐", "专辑", "排行"}, 1,
      std::shared_ptr<VmpSubChannelBarDelegate>(self, self.get()));
  m_topBar->set_identifier("subChannelBar");
  view()->add_subview(m_topBar);
  createTabControllers();
  // The first page's view was added after the bar and would lie over it.
  view()->bring_subview_to_front(*m_topBar);
}

// All four page members must be set before this call, since each is dereferenced. Only the
// recommended page's view is added here; the others are added when their tab is chosen.
void VmpChannelLongVideoDetailController::installTabControllers() {
  auto delegate = selfAsDelegate();
  // The members have four different pointer types, and a braced list needs a single one, hence the
  // conversions to the base type.
  for (const std::shared_ptr<VMTemplatePageBaseController>& page :
       {std::shared_ptr<VMTemplatePageBaseController>(m_pageAllController),
        std::shared_ptr<VMTemplatePageBaseController>(m_pageRecommendController),
        std::shared_ptr<VMTemplatePageBaseController>(m_pageSpecialController),
        std::shared_ptr<VMTemplatePageBaseController>(m_pageRankController)}) {
    page->setChannelDetailControllerDelegate(delegate);
    add_child(page);
  }
  view()->add_subview(m_pageRecommendController->view());
  m_currentController = m_pageRecommendController;
  m_pageRecommendController->showPageRecommendList();
}

// A negative index is dropped before the cast, which would turn -1 into a huge unsigned number.
void VmpChannelLongVideoDetailController::videoSubChannelBarClicked(std::int64_t index) {
  if (index >= 0) subChannelClicked(std::uint64_t(index));
}

// Indexes 0 to 3 follow the order of the bar's titles. A tap on the current tab returns at once,
// without reloading its list; an index above 3 changes no page.
void VmpChannelLongVideoDetailController::subChannelClicked(std::uint64_t i) {
  std::shared_ptr<VMTemplatePageBaseController> pages[] = {
      m_pageAllController, m_pageRecommendController, m_pageSpecialController,
      m_pageRankController};
  if (i < 4 && pages[i] == m_currentController) return;
  if (i < 4) {
    m_curPageType = std::int32_t(i + 1);
    changeToController(pages[i]);
    switch (i) {
    case 0: {
      m_pageAllController->showPageAllList();
      // While this is set, filteButtonAction does nothing, so the tap that switched the tab cannot
      // toggle the panel a second time.
      m_filteTogglePending = true;
      // The delayed call holds the page weakly: it does not keep a closed page alive, and it ends
      // quietly if the page is gone.
      std::weak_ptr<ui::Responder> weak = weak_from_this();
      platform::runloop::RunLoop::main().perform_after(
          platform::seconds(kFilteDelay), this, [weak] {
            auto self = std::dynamic_pointer_cast<VmpChannelLongVideoDetailController>(weak.lock());
            if (!self) return;
            self->m_filteTogglePending = false;
            self->filteBtnAction();
          });
      break;
    }
    case 1:
      m_pageRecommendController->showPageRecommendList();
      break;
    case 2:
      m_pageSpecialController->showPageSpecialList();
      break;
    default:
      m_pageRankController->showPageRankList(std::nullopt);
      break;
    }
  }
  view()->bring_subview_to_front(*m_topBar);
}

// The old page finishes its disappearance before the new one begins to appear, so each gets a
// matched begin and end around the change of its view. The first argument of
// begin_appearance_transition tells appearing from disappearing.
void VmpChannelLongVideoDetailController::changeToController(
    const std::shared_ptr<VMTemplatePageBaseController>& page) {
  if (page == m_pageAllController) m_isFilteShow = false;
  if (m_currentController && m_currentController != page) {
    m_currentController->begin_appearance_transition(false, false);
    m_currentController->view()->remove_from_superview();
    m_currentController->end_appearance_transition();
  }
  page->begin_appearance_transition(true, false);
  view()->add_subview(page->view());
  page->end_appearance_transition();
  m_currentController = page;
}

// Does nothing without an all-items page, while its panel is still moving, or without a network.
void VmpChannelLongVideoDetailController::filteBtnAction() {
  if (!m_pageAllController || m_pageAllController->isFilteViewAnimating() ||
      !VMChannelHooks::shared().isNetAvailable()) {
    return;
  }
  // The panel also closes without this page (a touch outside it, a drag of
  // the list): toggle from where it is, or the next tap would close a closed
  // panel and do nothing.
  m_isFilteShow = m_pageAllController->isFilteShow();
  // The page gets the state before the toggle: for an open panel it receives true, and
  // m_isFilteShow then becomes false.
  m_pageAllController->filteBtnEvent(m_isFilteShow);
  m_isFilteShow = !m_isFilteShow;
}

void VmpChannelLongVideoDetailController::filteButtonAction() {
  // Switching to "全部" has scheduled the toggle already: one toggle per tap.
  if (m_filteTogglePending) return;
  if (m_currentController == m_pageAllController) filteBtnAction();
}

// A period title counts only while the rank page is current; subChannelClicked opens that page
// with no title.
void VmpChannelLongVideoDetailController::rankButtonAction(const std::string& title) {
  if (m_currentController == m_pageRankController) m_pageRankController->showPageRankList(title);
}

// Installing comes last because it uses all four pages.
void VMChannelMediaDetailController::createTabControllers() {
  m_pageAllController = std::make_shared<VMTemplateMediaPageAllController>(m_channel, m_channelId);
  m_pageRecommendController =
      std::make_shared<VMTemplateMediaPageRecomendController>(m_channel, m_channelId);
  m_pageSpecialController =
      std::make_shared<VMTemplateMediaPageSpecialController>(m_channel, m_channelId);
  m_pageRankController =
      std::make_shared<VMTemplateMediaPageRankController>(m_channel, m_channelId);
  installTabControllers();
}

// Only "mspec" opens a page here. The result is true for other types too, so it does not tell
// whether a page was pushed.
bool VMChannelMediaDetailController::navigationToAlbumDetailWithType(const std::string& type,
                                                                     const std::string& albumName,
                                                                     const std::string& albumId) {
  if (type == "mspec")
    pushModlePage(std::make_shared<VMMediaSpecialDetailListController>(albumName, albumId), true);
  return true;
}

void VmpChannelStillDetailController::createTabControllers() {
  m_pageAllController = std::make_shared<VmpTemplateStillPageAllController>(m_channel, m_channelId);
  m_pageRecommendController =
      std::make_shared<VmpTemplateStillPageRecommendController>(m_channel, m_channelId);
  m_pageSpecialController =
      std::make_shared<VmpTemplateStillPageSpecialController>(m_channel, m_channelId);
  m_pageRankController =
      std::make_shared<VmpTemplateStillPageRankController>(m_channel, m_channelId);
  installTabControllers();
}

// Answers to "still" where the media page answers to "mspec"; the result is again true for every
// type.
bool VmpChannelStillDetailController::navigationToAlbumDetailWithType(const std::string& type,
                                                                      const std::string& albumName,
                                                                      const std::string& albumId) {
  if (type == "still")
    pushModlePage(std::make_shared<VmpStillSpecialDetailListController>(albumName, albumId), true);
  return true;
}
