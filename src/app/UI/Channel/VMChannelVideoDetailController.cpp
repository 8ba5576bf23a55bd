/*
 * Runs a channel page made of a top bar and one sub-channel page at a time, plus a simpler page
 * that embeds a single music list. The video page requests its sub-channels, handles the answer on
 * the main queue, then builds the bar and opens the first entry. Taps on the bar release the
 * current child, held in m_subChannel, and put another in its place. Bar positions are indexes
 * into m_subTitles, so the two must keep the same order.
 */
#include "app/UI/Channel/VMChannelVideoDetailController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

namespace ui = platform::ui;

VMChannelVideoDetailController::VMChannelVideoDetailController(const std::string& templateType,
                                                               std::string channelType,
                                                               std::string channelId,
                                                               std::string title)
    : VMChannelBaseDetailController(templateType, std::move(channelType), std::move(channelId),
                                    std::move(title)) {}

// Gives the code that createSubChannelWithSubTitle switches on. Zero means unknown, and such
// entries are dropped before the bar is built. A new template needs both a code here and a case
// there, otherwise it would get a tab but no page.
std::int32_t VMChannelVideoDetailController::getSubChannelType(const std::string& t) {
  if (t == "recommend") return 1;
  if (t == "top") return 2;
  if (t == "topics") return 3;
  if (t == "album") return 4;
  if (t == "subchannel") return 5;
  return 0;
}

std::shared_ptr<VMChannelVideoDetailController>
VMChannelVideoDetailController::create(const std::string& templateType, std::string channelType,
                                       std::string channelId, std::string title) {
  auto page = std::make_shared<VMChannelVideoDetailController>(
      templateType, std::move(channelType), std::move(channelId), std::move(title));
  // The request has to start after make_shared has finished, because weak_from_this yields an
  // empty pointer inside a constructor.
  page->requestSubTitlesWithLoadingIndicator();
  return page;
}

void VMChannelVideoDetailController::requestSubTitlesWithLoadingIndicator() {
  VMChannelHooks::shared().showPrompt(0, view());
  requestSubTitles();
}

void VMChannelVideoDetailController::requestSubTitles() {
  pf::Dictionary query;
  query["channel"] = m_channelId;
  // The pending request holds the page weakly, so it does not keep a closed page alive. If the
  // page has gone, the lock fails and the answer is dropped.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  VMChannelHooks::shared().request(
      115, std::move(query), {}, [weak](const VMDisToUIDelegateEntity& result) {
        // The result is captured by value, since the reference passed to the completion need not
        // outlive that call.
        platform::dispatch::main_queue()->async([weak, result] {
          if (auto self = std::dynamic_pointer_cast<VMChannelVideoDetailController>(weak.lock())) {
            self->handleDataOnMainThread(result);
          }
        });
      });
}

void VMChannelVideoDetailController::handleDataOnMainThread(const VMDisToUIDelegateEntity& result) {
  VMChannelHooks::shared().hidePrompt(0);
  // The first list with sub-channels builds the page; a later answer
  // changes nothing.
  if (!m_subTitles.empty()) return;
  // The cast gives null both for a missing object and for one of another type.
  auto entity = std::dynamic_pointer_cast<VmpTemplateVideoSubChannelListEntity>(result.returnObj);
  if (result.returnType == 0) {
    // A success without an entity builds an empty bar.
    hideDefaultImage(*view());
    if (entity && entity->subtitles) {
      for (const auto& s : *entity->subtitles) {
        // Filtering happens before the bar is made, so tab numbers match m_subTitles. For example,
        // the templates top, xyz, album leave top as tab 0 and album as tab 1.
        if (s && getSubChannelType(s->subChannelTemplate.value_or("")) != 0)
          m_subTitles.push_back(s);
      }
    }
    createTopBar();
    // The bar comes first so that showSubChannel can raise it above the new page.
    if (!m_subTitles.empty()) createSubChannel(0);
  } else if (result.returnType != 2) {
    // Reached for results other than 0 and 2; a 2 just hides the prompt. m_subTitles is still
    // empty here, so the answer to a retry is accepted.
    showDefaultViewWithView(*view(), 0);
  }
}

void VMChannelVideoDetailController::retryButtonDown() { requestSubTitlesWithLoadingIndicator(); }

void VMChannelVideoDetailController::createTopBar() {
  if (m_topBar) return;
  std::vector<std::string> names;
  for (const auto& s : m_subTitles)
    names.push_back(s->name.value_or(""));
  auto self = std::static_pointer_cast<VMChannelVideoDetailController>(shared_from_this());
  // The delegate pointer uses the aliasing constructor: it points at the delegate part of this
  // page while sharing ownership with the page itself.
  m_topBar = VmpSubChannelBar::create<VmpShortVideoSubChannelBar>(
      ui::Rect(0, VMTemplatePageBaseController::tableViewTopDistance(), 1024,
               VMTemplatePageBaseController::kBarHeight),
      names, 0, std::shared_ptr<VmpSubChannelBarDelegate>(self, self.get()));
  m_topBar->set_identifier("subChannelBar");
  view()->add_subview(m_topBar);
}

std::shared_ptr<VMTemplatePageBaseController>
VMChannelVideoDetailController::createSubChannelWithSubTitle(
    const VmpTemplateVideoSubChannelItemEntity& entry) {
  std::shared_ptr<VMTemplatePageBaseController> page;
  switch (getSubChannelType(entry.subChannelTemplate.value_or(""))) {
  case 1:
    page = std::make_shared<VmpTemplateVideoRecommendController>(m_channel, m_channelId);
    break;
  case 2:
    page = std::make_shared<VmpTemplateVideoTopController>(m_channel, m_channelId);
    break;
  case 3:
    page = std::make_shared<VmpTemplateVideoTopicController>(m_channel, m_channelId);
    break;
  case 4:
    page = std::make_shared<VmpTemplateVideoAlbumController>(m_channel, m_channelId);
    break;
  case 5:
    // This case uses the entry's own id, while the other four use the id of the whole channel.
    page = std::make_shared<VmpTemplateVideoSubChannelController>(m_channel,
                                                                  entry.subChannelId.value_or(""));
    break;
  default:
    return nullptr;
  }
  page->setChannelDetailControllerDelegate(selfAsDelegate());
  page->set_title(entry.name.value_or(""));
  return page;
}

// Makes the page the current child. Any earlier child must already have been released, because
// overwriting m_subChannel would leave the old view and parent link in place. The transition calls
// bracket add_subview so the child sees its appearance begin before its view goes in and end
// afterwards.
void VMChannelVideoDetailController::showSubChannel(
    const std::shared_ptr<VMTemplatePageBaseController>& page) {
  m_subChannel = page;
  if (!page) return;
  add_child(page);
  page->begin_appearance_transition(true, false);
  view()->add_subview(page->view());
  page->end_appearance_transition();
  // A newly added subview lies on top of its siblings and could cover the bar.
  if (m_topBar) view()->bring_subview_to_front(*m_topBar);
}

void VMChannelVideoDetailController::createSubChannel(std::size_t index) {
  if (index >= m_subTitles.size()) return;
  showSubChannel(createSubChannelWithSubTitle(*m_subTitles[index]));
}

// Undoes showSubChannel in reverse: the view leaves within a disappearance transition, then the
// parent link goes, and the pointer is cleared last because the earlier steps need it.
void VMChannelVideoDetailController::releaseExistedSubController() {
  if (!m_subChannel) return;
  m_subChannel->begin_appearance_transition(false, false);
  m_subChannel->view()->remove_from_superview();
  m_subChannel->end_appearance_transition();
  m_subChannel->remove_from_parent();
  m_subChannel.reset();
}

// Does nothing unless the filter page is the current child, which matters for the delayed call
// below: the user may have picked another tab in the meantime.
void VMChannelVideoDetailController::doFilteBtnAction() {
  if (auto filte = std::dynamic_pointer_cast<VMTemplateVideoController>(m_subChannel))
    filte->filteBtnAction();
}

// An index of zero or more picks a tab, and its page is built anew even if that tab was already
// open. A negative index stands for the filter button: the first tap replaces the current page
// with the filter page and triggers its action after a delay, while a tap with that page already
// open triggers the action at once.
void VMChannelVideoDetailController::videoSubChannelBarClicked(std::int64_t index) {
  if (index >= 0) {
    releaseExistedSubController();
    createSubChannel(std::size_t(index));
    return;
  }
  if (std::dynamic_pointer_cast<VMTemplateVideoController>(m_subChannel)) {
    doFilteBtnAction();
    return;
  }
  releaseExistedSubController();
  auto filte = std::make_shared<VMTemplateVideoController>(m_channel, m_channelId);
  filte->setChannelDetailControllerDelegate(selfAsDelegate());
  showSubChannel(filte);
  // The delayed block holds the page weakly, so closing it during the delay turns the call into a
  // no-op.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  platform::runloop::RunLoop::main().perform_after(platform::seconds(kFilteDelay), this, [weak] {
    if (auto self = std::dynamic_pointer_cast<VMChannelVideoDetailController>(weak.lock()))
      self->doFilteBtnAction();
  });
}

// Chooses the destination from the template name; an empty name is treated as a media page. For
// example, lplay with id 77 calls openLivePage with 77, the name and this channel's id. The result
// is true whichever branch is taken, so it does not tell the caller whether a page was opened.
bool VMChannelVideoDetailController::navigationToPageWithTemplate(
    const std::string& templ, const std::string& name, const std::string& id,
    const std::string& releaseDate, const std::string& vv, const std::string& webUrl) {
  if (templ == "mplay" || templ == "vplay" || templ == "vtopic" || templ.empty()) {
    navigationToMediaPageWithType(templ, id, name, releaseDate, vv);
  } else if (templ == "mtopic") {
    pushModlePage(std::make_shared<VMMediaSpecialDetailListController>(name, id), true);
  } else if (templ == "lplay") {
    VMChannelHooks::shared().openLivePage(id, name, m_channelId);
  } else if (templ == "web") {
    VMChannelHooks::shared().openWebPage(webUrl);
  }
  return true;
}

void VMChannelMusicDetailController::view_did_load() {
  VMChannelBaseDetailController::view_did_load();
  m_musicController = std::make_shared<VMTemplateMusicController>(m_channel, m_channelId);
  // The delegate is set and the child attached before showMusicList, so the list starts with its
  // owner and view in place.
  m_musicController->setChannelDetailControllerDelegate(selfAsDelegate());
  add_child(m_musicController);
  view()->add_subview(m_musicController->view());
  m_musicController->showMusicList();
}
