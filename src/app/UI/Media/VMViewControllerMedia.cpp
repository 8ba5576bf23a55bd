/*
 * Builds and runs a media page: top bar, player, details and tabs, laid out by the play template.
 * The tabs and the player work through one shared page model, which this page registers itself
 * with and starts; replies come back through showStatus, and the player asks the page what can
 * play next. Several media pages can be on the navigation stack while there is one model, so code
 * that clears the model or reacts to the end of play first checks that this page still holds it.
 * Leaving ends in clearWhenQuitPlay, whose m_isClear flag stops later cleanup and reclaiming.
 */
#include "app/UI/Media/VMViewControllerMedia.h"

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Media/VmpUIRelativeInPlayer.h"
#include "app/UI/Media/VMVideoDetailView.h"
#include "app/UI/Media/VMViewControllerEpisode.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VmpMediaPageTabs.h"
#include "app/UI/Media/VmpUIViewMediaCenter.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Widgets/VMKPPagesContainer.h"
#include "app/UI/Widgets/VmpVerticalPagesViewController.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"
#include "platform/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <cstdio>

namespace pui = platform::ui;
namespace pfd = platform::foundation;
namespace prl = platform::runloop;
namespace N = VmpMediaPageNotification;
using Info = VmpCurrentPlayVideoInfo;

namespace {

std::shared_ptr<VmpMediaPageSharedData> model() { return VmpMediaPageSharedData::sharedInstance(); }

const pui::Color kPageGrey = pui::Color::white(246.0 / 255);

// Versions are compared as numbers, so "10.0" is at least "8.0", which a plain text comparison
// would deny.
bool systemAtLeast(const char* version) {
  return VMUtility_SystemInfo::compareNumerically(pfd::Device::current().system_version(), version) >= 0;
}

void prompt(std::int32_t type) { VMMediaPageHooks::shared().showPrompt(type, nullptr); }

} // namespace

// The template is parsed from m_videotype because the parameter has been moved from by then. This
// needs m_videotype to be declared before m_playTemplate, as members are initialised in the order
// of declaration.
VMViewControllerMedia::VMViewControllerMedia(std::string mid, std::string videotype,
                                             std::optional<std::string> channelId)
    : m_mediaid(std::move(mid)), m_videotype(std::move(videotype)), m_channelId(std::move(channelId)),
      m_playTemplate(VmpMediaPageSharedData::parsePlayTemplate(m_videotype)) {
  m_isCollected = model()->isFavariteWithMediaId(m_mediaid);
}

VMViewControllerMedia::~VMViewControllerMedia() {
  // A favourite change still waiting for its delay is dropped with the page.
  if (m_collectTimer) m_collectTimer->invalidate();
  VmpAppStores::center().remove_observer(this);
  // A page released without quitting (no back, no replacement): its model
  // is cleared only while it is the model's page.
  if (!m_isClear) {
    auto m = model();
    // If another page has taken over the model, mediaPage() is set and the model is left to that
    // page. ownsModel cannot be used here: the weak reference to this page has expired, so it
    // would answer false.
    if (!m->mediaPage()) {
      // This page is being released: the model's weak page has expired.
      if (!m->isQuit()) m->clear();
    }
  }
}

bool VMViewControllerMedia::ownsModel() const {
  auto page = model()->mediaPage();
  // The cast picks this object's delegate base, which may lie at another address than the object
  // itself, so that both sides compare as the same pointer type.
  return page && page.get() == static_cast<const VmpMediaPageClearWhenQuitDelegate*>(this);
}

// ---- building ----

void VMViewControllerMedia::view_did_load() {
  VMBaseViewController::view_did_load();
  VMMediaPageHooks::shared().stopMusic();
  VmpInstallRelatedPanelInPlayer();
  m_delaySecond = 0;
  auto root = view();
  // Scripts and dumps find the page by its name.
  root->set_identifier(class_name());
  root->set_background_color(kPageGrey);
  const auto screen = pfd::Device::current().screen();
  // Below system type 8 width and height are exchanged: a screen given as 768 by 1024 yields w
  // 1024 and h 768.
  const bool swap = VMUtility_SystemInfo::currentSystemType() < 8;
  const double w = swap ? screen.height : screen.width, h = swap ? screen.width : screen.height;
  // From 7.0 on the content starts 20 points down. The bars, details and tabs are children of this
  // view, so their frames do not include that offset.
  m_backgroundView = std::make_shared<pui::View>(pui::Rect{0, systemAtLeast("7.0") ? 20.0 : 0.0, w, h});
  m_backgroundView->set_background_color(kPageGrey);
  root->add_subview(m_backgroundView);

  std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
  const auto click = [weak](pui::Button& b) {
    if (auto s = weak.lock()) s->topButtonClick(b);
  };
  m_topBar = VMUIViewMediaTop::create({0, 0, w, 44}, click);
  // The item's id names the bar for scripts.
  m_topBar->set_identifier("media:" + m_mediaid);
  m_backgroundView->add_subview(m_topBar);

  auto m = model();
  if (m_playTemplate == VmpMediaPageSharedData::kMedia) {
    m_centerBar = VmpUIViewMediaCenter::create({0, kCentreY, kLeftWidth, 66}, click);
    // The buttons start disabled and are enabled as replies come in: collecting with reply 138,
    // downloading with a successful reply 139.
    m_centerBar->enalbeButton(false);
    m_backgroundView->add_subview(m_centerBar);
  } else {
    m_videoDetail = VMVideoDetailView::create({0, kCentreY, 721, 691});
    m_videoDetail->set_identifier("videoDetail");
    m_videoDetail->set_hidden(m_playTemplate == VmpMediaPageSharedData::kShortVideo);
    m_backgroundView->add_subview(m_videoDetail);
  }
  buildTabs();
  m_lineView = VmpMediaPageComon::createLineViewWithFrame({710, 44, 1, 704}, m_backgroundView, true);

  if (m_playTemplate == VmpMediaPageSharedData::kMedia) {
    // Shows the title that the model already knows before any request has been answered.
    if (const auto& p = m->playableMediaProfile()) setTitles(p->name.value_or(""));
  } else {
    showVideoProfile(m->showVideoInfo());
  }

  // The page, template and channel are set before start(), so the model starts with this page's
  // values and not with those of the page before.
  m->setMediaPage(self<VMViewControllerMedia>());
  m->setTemplate(m_videotype);
  m->setChannelId(m_channelId);
  m->start();

  auto& center = VmpAppStores::center();
  const std::weak_ptr<const void> owner = std::shared_ptr<const void>(self<VMViewControllerMedia>());
  center.add_observer(owner, N::kPlayerMediaEpisodesClicked, [weak](const pfd::Notification&) {
    if (auto s = weak.lock()) s->playerMediaEpisodesClicked();
  });
  center.add_observer(owner, VmpPlayTask::kPlayFinishedNotification, [weak](const pfd::Notification& n) {
    if (auto s = weak.lock()) s->onShorVideoPlayCompleted(n);
  });
  loadPlayerUI();
}

// Long media gets a details view on the left and three tabs, short video two tabs, and the
// remaining templates a bare related list. In that last case the method returns early and
// m_pagesContainer stays null, so its users test it first.
void VMViewControllerMedia::buildTabs() {
  VmpMediaTabParams params{m_mediaid, m_videotype, std::weak_ptr<MediaControllerDelegate>(self<VMViewControllerMedia>())};
  std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
  std::vector<std::shared_ptr<pui::ViewController>> pages;
  if (m_playTemplate == VmpMediaPageSharedData::kMedia) {
    m_controllerphoto = VmpMakeMediaDetailTab(params);
    auto photo = m_controllerphoto->viewController();
    add_child(photo);
    photo->view()->set_frame({0, 510, kLeftWidth, 614});
    m_backgroundView->add_subview(photo->view());
    photo->did_move_to_parent(this);

    m_controllercomment = VmpMakeMediaCommentTab(params);
    // This tab is made first because the related tab below takes it as an argument. Its retry
    // callback therefore looks up m_controllerrelate when it runs, not when it is created.
    m_controllerEpRelate = VmpMakeMediaRelateTab(params, 2, nullptr, [weak] {
      if (auto s = weak.lock(); s && s->m_controllerrelate) s->m_controllerrelate->doRetryOperation();
    });
    m_controllerrelate = VmpMakeMediaRelateTab(params, 0, m_controllerEpRelate, nullptr);
    m_controllerrelate->viewController()->set_title("相关");
    m_controllereEpisode = std::make_shared<VMViewControllerEpisode>(m_mediaid);
    m_controllereEpisode->setDelegate(self<VMViewControllerMedia>());

    m_hoPagesContainer = std::make_shared<VmpVerticalPagesViewController>();
    m_hoPagesContainer->set_title("选集");
    m_hoPagesContainer->setDelegate(m_controllerEpRelate->verticalPagesDelegate());
    // The predicate compares addresses and holds the episodes tab weakly, so it does not extend
    // that tab's life.
    m_hoPagesContainer->isEpisodePage = [episodes = std::weak_ptr<pui::ViewController>(m_controllereEpisode)](
                                            const pui::ViewController& p) {
      auto e = episodes.lock();
      return e && &p == e.get();
    };
    m_hoPagesContainer->will_move_to_parent(this);
    m_hoPagesContainer->view()->set_frame({0, 0, 313, 650});
    m_hoPagesContainer->view()->set_background_color(pui::Color::clear());
    m_hoPagesContainer->setViewControllers({m_controllereEpisode, m_controllerEpRelate->viewController()});
    m_hoPagesContainer->did_move_to_parent(this);
    // The order fixes the tab indexes: the episodes container is tab 0, which
    // playerMediaEpisodesClicked selects.
    pages = {m_hoPagesContainer, m_controllerrelate->viewController(), m_controllercomment};
  } else if (m_playTemplate == VmpMediaPageSharedData::kShortVideo) {
    m_controllercomment = VmpMakeMediaCommentTab(params);
    m_controllerrelate = VmpMakeMediaRelateTab(params, 0, nullptr, nullptr);
    m_controllerrelate->viewController()->set_title("相关");
    pages = {m_controllerrelate->viewController(), m_controllercomment};
  } else {
    m_controllerrelate = VmpMakeMediaRelateTab(params, 0, nullptr, nullptr);
    auto relate = m_controllerrelate->viewController();
    add_child(relate);
    relate->view()->set_frame({711, 44, 313, 704});
    m_backgroundView->add_subview(relate->view());
    relate->did_move_to_parent(this);
    return;
  }
  m_pagesContainer = VMKPPagesContainer::create({711, 44, 313, 748});
  m_pagesContainer->will_move_to_parent(this);
  add_child(m_pagesContainer);
  m_backgroundView->add_subview(m_pagesContainer->view());
  m_pagesContainer->view()->set_identifier("mediaTabs");
  // The tabs lie side by side in the container's scroll view: pages not
  // selected must not draw (or take touches) over the player on the left.
  m_pagesContainer->view()->set_clips_to_bounds(true);
  m_pagesContainer->view()->set_background_color(pui::Color::white());
  m_pagesContainer->setSelectedPageItemTitleColor(pui::Color::rgba(247.0 / 255, 110.0 / 255, 0));
  m_pagesContainer->setPageItemsTitleColor(pui::Color::white(94.0 / 255));
  m_pagesContainer->setViewControllers(pages);
  m_pagesContainer->did_move_to_parent(this);
}

void VMViewControllerMedia::loadPlayerUI() {
  // The play-state line sits beside the title under the player.
  const pui::Rect stateFrame = m_playTemplate == VmpMediaPageSharedData::kMedia ? pui::Rect{250, 489, 220, 20}
                                                                               : pui::Rect{480, 527, 220, 20};
  // The result is tested wherever it is used, so the page goes on without a panel when none is
  // returned.
  m_playerUI = VmpItemPlayPanel::embed(self<VMViewControllerMedia>(),
                                       m_playTemplate == VmpMediaPageSharedData::kMedia ? 0 : 1, stateFrame);
  VmpPlayManager::sharedInstance()->setMeidaPagedelegate(std::weak_ptr<VmpMediaPageDelegate>(self<VMViewControllerMedia>()));
  std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
  if (m_playerUI) {
    // The player's buttons hold the page weakly, because the page keeps the panel and a strong
    // capture could keep both alive.
    m_playerUI->player()->addFavariteButtonTarget([weak] {
      if (auto s = weak.lock()) s->collectBtnClicked();
    });
    m_playerUI->player()->setFavariteButtonSelected(m_isCollected);
    m_playerUI->player()->addPraiseButtonTarget([weak] {
      if (auto s = weak.lock()) s->praiseBtnClicked();
    });
  }
}

// ---- appearance ----

void VMViewControllerMedia::view_will_appear(bool animated) {
  VMBaseViewController::view_will_appear(animated);
  // On the first appearance just the flag is set. Later ones pass an appearance on to the selected
  // tab, so that it can refresh after a page above was closed.
  if (!m_willAppear) {
    m_willAppear = true;
  } else if (m_pagesContainer) {
    const auto& pages = m_pagesContainer->viewControllers();
    const auto i = m_pagesContainer->selectedIndex();
    // The index is checked because a container without pages has no valid selection.
    if (i < pages.size()) {
      pages[i]->begin_appearance_transition(true, false);
      pages[i]->end_appearance_transition();
    }
  }
  if (m_centerBar) m_centerBar->setButtonImg(m_isCollected);
  if (m_playerUI) {
    // Both favourite buttons are set again from m_isCollected, the page's own record, whatever
    // they showed before.
    m_playerUI->player()->setFavariteButtonSelected(m_isCollected);
    m_playerUI->player()->viewWillAppear();
  }
  // Back on top (a page above was popped): the page is the model's again.
  if (!m_isClear) {
    auto m = model();
    // The model is taken back only when no page holds it; a page that has quit does not reach this
    // line.
    if (!m->mediaPage()) m->setMediaPage(self<VMViewControllerMedia>());
  }
}

void VMViewControllerMedia::view_did_appear(bool animated) {
  VMBaseViewController::view_did_appear(animated);
  if (auto nav = navigation_controller()) {
    auto stack = nav->view_controllers();
    // Root → media → other → media: the buried media page goes.
    if (stack.size() > 2 && stack[1].get() != this && stack[1]->class_name() == class_name()) {
      // The buried page is told to quit before it is released. That sets its m_isClear, so its
      // destructor leaves alone the model that this page now uses.
      if (auto buried = std::dynamic_pointer_cast<VMViewControllerMedia>(stack[1])) buried->clearWhenQuitPlay();
      stack.erase(stack.begin() + 1);
      nav->set_view_controllers(stack, false);
    }
  }
  if (m_playerUI) m_playerUI->player()->viewDidAppear();
}

void VMViewControllerMedia::view_will_disappear(bool animated) {
  VMBaseViewController::view_will_disappear(animated);
  if (m_playerUI) m_playerUI->player()->viewWillDisappear();
}

void VMViewControllerMedia::view_did_disappear(bool animated) {
  VMBaseViewController::view_did_disappear(animated);
  // Posted on each disappearance, so also when another page merely covers this one.
  VmpAppStores::center().post(N::kQuitMediaController);
}

// ---- replies ----

void VMViewControllerMedia::setTitles(const std::string& title) {
  m_topBar->setTitle(title);
  if (m_centerBar) m_centerBar->setTitle(title);
}

void VMViewControllerMedia::showParts() {
  if (m_pagesContainer) m_pagesContainer->view()->set_hidden(false);
  if (m_centerBar) m_centerBar->set_hidden(false);
  if (m_lineView) m_lineView->set_hidden(false);
}

// Receives the replies that the tabs pass on and updates the parts of the page they affect, chosen
// by dataType. A null reply, which the episodes tab sends when its profile request starts, changes
// nothing.
void VMViewControllerMedia::showStatus(const VMDisToUIDelegateEntity* reply) {
  if (!reply) return;
  auto m = model();
  switch (reply->dataType) {
  case 138:
    // The favourite buttons and hidden parts come on even when the profile failed; returnType
    // matters just for the title, and the details view gets the reply either way.
    if (m_centerBar) m_centerBar->enableCollectButton(true);
    if (m_playerUI) m_playerUI->player()->setFavariteButtonEnable(true);
    showParts();
    if (m_controllerphoto) m_controllerphoto->viewController()->view()->set_hidden(false);
    if (reply->returnType == 0 && m->playableMediaProfile() && !m->playableMediaProfile()->name.value_or("").empty())
      setTitles(*m->playableMediaProfile()->name);
    if (m_controllerphoto) m_controllerphoto->showDetailResult(*reply);
    break;
  case 139:
    // The related list is loaded after the episodes reply whether it succeeded or not, but
    // downloading needs a success.
    if (m_controllerrelate) m_controllerrelate->loadDataWithShowTip(true);
    if (reply->returnType == 0 && m_centerBar) m_centerBar->enableDownloadButton(true);
    break;
  case 144:
    showVideoProfile(m->videoProfile());
    break;
  case 145:
    // Only a failure is handled here: the details are then shown without a profile.
    if (reply->returnType != 0) showVideoProfile(nullptr);
    break;
  case 149:
    if (reply->returnType != 0) {
      std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
      const auto show = [weak] {
        if (auto s = weak.lock()) s->showVideoProfile(nullptr);
      };
      // The delay is 0 until retryButtonDown sets it to 1.0. A first failure thus shows the empty
      // details at once, and a failure after a retry shows them a second later.
      if (m_delaySecond > 0)
        prl::Timer::scheduled_seconds(m_delaySecond, prl::Repeat::kOnce, [show](prl::Timer&) { show(); });
      else
        show();
    } else {
      // A successful reply shows the first related item as the current video, or no profile when
      // there is no related tab.
      showVideoProfile(m_controllerrelate ? m_controllerrelate->firstItem() : nullptr);
    }
    break;
  default:
    break;
  }
  updateMediaIsEndState();
}

// A null or unnamed profile keeps the present title. The details view is still revealed and
// refreshed, so a failed load ends with an empty view instead of a hidden one.
void VMViewControllerMedia::showVideoProfile(const std::shared_ptr<VmpEntityVideoBaseInfo>& profile) {
  if (profile && !profile->name.value_or("").empty()) setTitles(*profile->name);
  showParts();
  if (m_videoDetail) {
    m_videoDetail->set_hidden(false);
    m_videoDetail->refreshDetailView(profile);
  }
}

void VMViewControllerMedia::updateMediaIsEndState() {
  if (auto p = model()->mediaProfile())
    VMMediaPageHooks::shared().updateCollectIsEnd(m_mediaid, p->isend.value_or("") == "1");
}

// ---- buttons ----

void VMViewControllerMedia::topButtonClick(pui::Button& button) {
  switch (button.tag()) {
  case VMUIViewMediaTop::kTagDownload: {
    auto m = model();
    // The download choice needs both replies, so a tap before they have arrived does nothing, and
    // play is not paused.
    if (!m->mediaProfile() || !m->mediaEpisodes()) return;
    m->pausePlay();
    // While nothing is marked, the choice is opened at the first episode, as the episodes table
    // does.
    const auto current =
        m_controllereEpisode ? m_controllereEpisode->currentIndexPath().value_or(pui::IndexPath{0, 0}) : pui::IndexPath{};
    m_controllerdownload = VmpOpenDownloadChoice(m_mediaid, current, view());
    break;
  }
  case VMUIViewMediaTop::kTagFavourite:
  case VMUIViewMediaTop::kTagFavourited:
    // The button changes at once, while the stored state follows after the delay. collectBtnAction
    // then sets the centre bar and player buttons from m_isCollected.
    button.set_selected(!button.selected());
    collectBtnClicked();
    break;
  case VMUIViewMediaTop::kTagBack:
    pop();
    break;
  default:
    break;
  }
}

void VMViewControllerMedia::collectBtnClicked() {
  // A favourite row is made from the profile, so without one the tap just brings up a prompt.
  if (model()->mediaProfile())
    createCollectTimer();
  else
    prompt(2);
}

// Each call cancels the waiting timer and starts the delay again, so three quick taps end in a
// single toggle.
void VMViewControllerMedia::createCollectTimer() {
  if (m_collectTimer) m_collectTimer->invalidate();
  std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
  m_collectTimer = prl::Timer::scheduled_seconds(kCollectDelaySeconds, prl::Repeat::kOnce, [weak](prl::Timer&) {
    if (auto s = weak.lock()) s->collectBtnAction();
  });
}

void VMViewControllerMedia::collectBtnAction() {
  m_collectTimer.reset();
  // The profile is read again because the model may have been cleared during the delay.
  auto p = model()->mediaProfile();
  // A favourite row needs a media id to be found again.
  if (!p || p->mediaId.value_or("").empty()) return;
  VMCollectItemDataBaseEntity row;
  row.mid = *p->mediaId;
  row.mediaName = p->name.value_or("");
  char now[64];
  // Seconds since 1970 are stored as text with six decimals, for example "1700000000.500000".
  std::snprintf(now, sizeof now, "%f", platform::Clock::current()->wall_now().seconds_since_1970);
  row.createTime = now;
  row.isNew = false;
  // The page word may be "media"; favourites of long media carry "mplay".
  row.mediaModel = m_playTemplate == VmpMediaPageSharedData::kMedia ? "mplay" : m_videotype;
  row.updateInfo = p->update.value_or("");
  row.mediaType = p->channel.value_or("");
  row.programType = p->channelId.value_or("");
  row.isEnd = p->isend.value_or("");
  row.picture = p->still.value_or("");
  // m_isCollected decides the direction, not the look of the button. Removing needs just the media
  // id; adding stores the whole row. The cancel notification is posted on removal alone.
  if (m_isCollected) {
    m_isCollected = false;
    if (m_centerBar) m_centerBar->setButtonImg(false);
    if (m_playerUI) m_playerUI->player()->setFavariteButtonSelected(false);
    VMMediaPageHooks::shared().removeCollect(row.mid);
    prompt(26);
    VmpAppStores::center().post(N::kCancelCollect);
  } else {
    m_isCollected = true;
    if (m_centerBar) m_centerBar->setButtonImg(true);
    if (m_playerUI) m_playerUI->player()->setFavariteButtonSelected(true);
    VMMediaPageHooks::shared().addCollect(row);
    prompt(25);
  }
}

// The answer may come after the page has gone: the id is copied for the log line, and the button
// is touched only if the page and its panel still exist.
void VMViewControllerMedia::praiseBtnClicked() {
  std::weak_ptr<VMViewControllerMedia> weak = self<VMViewControllerMedia>();
  VmpPraiseMedia::praiseLongVideo(m_playTemplate == VmpMediaPageSharedData::kMedia, m_mediaid,
                                  [weak, id = m_mediaid](bool liked) {
                                    platform::PlatformLog::diagnostic(
                                        "media page: like of " + id +
                                        (liked ? " taken" : " refused"));
                                    auto s = weak.lock();
                                    if (s && s->m_playerUI)
                                      s->m_playerUI->player()->setPraiseButtonSelected(liked);
                                  });
}

// ---- what plays next ----

bool VMViewControllerMedia::hasPrevues() {
  auto m = model();
  // While a trailer plays this answers false, so the end of one trailer does not lead back to the
  // first.
  if (m->currentPlayVideoInfo() && m->currentPlayVideoInfo()->type() == Info::kTrailer) return false;
  auto list = m->mediaEpisodes();
  return list && list->prevues && !list->prevues->empty();
}

void VMViewControllerMedia::playPrevues() { model()->startPlayMediaPrev(0); }

bool VMViewControllerMedia::hasMediaAdvance() {
  auto m = model();
  // The same rule as for trailers: a highlight that is playing does not offer the highlights
  // again.
  if (m->currentPlayVideoInfo() && m->currentPlayVideoInfo()->type() == Info::kHighlight) return false;
  return m->mediaAdvance() && m->mediaAdvance()->videos && !m->mediaAdvance()->videos->empty();
}

void VMViewControllerMedia::playMediaAdvance() { model()->startPlayMediaAdvance(0); }

// Unlike hasMediaAdvance this does not look at what is playing, so it can restart the clips from
// the first. The result tells the caller whether a play was asked for.
bool VMViewControllerMedia::playHighlights() {
  const auto& advance = model()->mediaAdvance();
  if (!advance || !advance->videos || advance->videos->empty()) return false;
  model()->startPlayMediaAdvance(0);
  return true;
}

bool VMViewControllerMedia::hasRelates() {
  const auto& r = model()->mediaRelates();
  // The first entry must be non-null as well, because it is the one that playRelates would open.
  return r && r->medias && !r->medias->empty() && r->medias->front();
}

void VMViewControllerMedia::playRelates() {
  const auto& r = model()->mediaRelates();
  if (r && r->medias && !r->medias->empty()) playMediaRelate(r->medias->front());
}

void VMViewControllerMedia::playMediaRelate(const std::shared_ptr<VmpRelateMedia>& item) {
  if (item) playRelateWithName(item->name.value_or(""), item->mediaId.value_or(""), "mplay");
}

void VMViewControllerMedia::playVideoRelate(const std::shared_ptr<VmpEntityVideoBaseInfo>& item) {
  if (item) playRelateWithName(item->name.value_or(""), item->videoId.value_or(""), "vplay");
}

// Replaces this page with a new one: with root and this page on the stack, it pops to root and
// pushes the new page. Without a navigation controller the model is still cleared and given the
// new title, but no page is shown.
void VMViewControllerMedia::playRelateWithName(const std::string& name, const std::string& mid,
                                               const std::string& type) {
  // The pop below may release the last other owner of this page, so it is held until the method
  // has finished.
  auto keep = self<VMViewControllerMedia>();
  auto nav = navigation_controller();
  // The model is cleared before the new title goes in at setShowInfoWithTemplate; the other way
  // round the clear could wipe it.
  model()->clear();
  VmpAppStores::center().post(N::kRemovePlayView);
  auto page = std::make_shared<VMViewControllerMedia>(mid, type);
  model()->setShowInfoWithTemplate(type, name, std::nullopt, std::nullopt);
  if (!nav) return;
  const auto& stack = nav->view_controllers();
  if (stack.size() >= 2 && stack.back()->class_name() == class_name()) nav->pop_to(stack[stack.size() - 2], false);
  pushModlePage(page, !systemAtLeast("8.0"));
}

// ---- observers and retry ----

void VMViewControllerMedia::playerMediaEpisodesClicked() {
  // For long media tab 0 is the one with the episodes. Templates without tabs do nothing.
  if (m_pagesContainer) m_pagesContainer->setSelectedIndex(0, true);
}

void VMViewControllerMedia::onShorVideoPlayCompleted(const pfd::Notification& n) {
  // A buried page still observes this notification, and without this test it would start a play on
  // the model of the page above it.
  if (!ownsModel()) return;
  // A short video goes on to the first related video; other templates hand the model the video
  // carried by the notification.
  if (m_playTemplate == VmpMediaPageSharedData::kShortVideo)
    model()->playVideoRelative(0);
  else
    model()->changePlayVideo(n.object.object_as<VmpEntityVideoBaseInfo>());
}

void VMViewControllerMedia::retryButtonDown() {
  // From now on a failed 149 reply shows the empty details with this delay, see showStatus.
  m_delaySecond = 1.0;
  // A video topic retries its related list and long media its episodes tab. A short video has no
  // episodes tab, so there just the delay changes.
  if (m_playTemplate == VmpMediaPageSharedData::kVideoTopic) {
    if (m_controllerrelate) m_controllerrelate->retryButtonDown();
  } else if (m_controllereEpisode) {
    m_controllereEpisode->retryButtonDown();
  }
}

// ---- leaving ----

void VMViewControllerMedia::pop() {
  if (m_controllerEpRelate) m_controllerEpRelate->setShouldShowWaringViewType(0);
  // The page is kept alive past the navigation pop. That also keeps the model's weak reference
  // valid, so ownsModel can still recognise this page below.
  auto keep = self<VMViewControllerMedia>();
  // The tabs are not told that the page leaves: a tab's loading spinner
  // still up would outlive it, be moved onto the next page's spinner request
  // and, ended by that page's answer, leave that page's own spinner (a mask
  // over the screen) up for good. A back tap reaches here only when no
  // full-screen spinner is up, so the one on screen is a tab's.
  VMMediaPageHooks::shared().hidePrompt(0);
  if (auto nav = navigation_controller()) nav->pop(true);
  // A buried page (another media page above it) only lets its own tabs go.
  if (ownsModel())
    model()->clear();
  else
    clearWhenQuitPlay();
}

// May be called more than once: m_isClear makes the later calls return. The flag also keeps the
// destructor from clearing the model and view_will_appear from taking it back.
void VMViewControllerMedia::clearWhenQuitPlay() {
  if (m_isClear) return;
  auto m = model();
  // Just the episodes tab is taken off the model's list here, so a buried page can go without the
  // model being cleared.
  if (m_controllereEpisode) m->removeClearDelegate(m_controllereEpisode.get());
  m_pagesContainer.reset();
  VMMediaPageHooks::shared().resetMessageId();
  VmpAppStores::center().remove_observer(this);
  // A favourite change that is still waiting is given up when the page quits.
  if (m_collectTimer) m_collectTimer->invalidate();
  m_isClear = true;
}

// ---- opening ----

std::shared_ptr<VMViewControllerMedia> VMMakeMediaPage(const std::string& mid, const std::string& videotype,
                                                       const std::optional<std::string>& channelId,
                                                       const std::string& name,
                                                       const std::optional<std::string>& releaseDate,
                                                       const std::optional<std::string>& vv) {
  // These three types have no page here; callers must expect null, and the model is left
  // untouched.
  if (videotype == "lplay" || videotype == "mtopic" || videotype == "web") return nullptr;
  // The name goes into the model before the page exists, because view_did_load reads its first
  // title from there.
  VmpMediaPageSharedData::sharedInstance()->setShowInfoWithTemplate(videotype, name, releaseDate, vv);
  return std::make_shared<VMViewControllerMedia>(mid, videotype, channelId);
}
