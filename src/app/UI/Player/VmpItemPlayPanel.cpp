#include "app/UI/Player/VmpItemPlayPanel.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Dispatch.h"
#include "platform/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;
namespace prl = platform::runloop;

namespace {

// The media's episode list (the media page's episodes request).
constexpr std::uint64_t kKeyMediaEpisodes = 139;

// Where the movie and the state line sit in the page (points, landscape):
// under the page's own caption, which stays readable.
const pui::Rect kMovieFrame{272, 450, 480, 270};
const pui::Rect kStateFrame{272, 724, 480, 30};

std::shared_ptr<VmpItemPlayPanel>& slot() {
  static std::shared_ptr<VmpItemPlayPanel> s_current;
  return s_current;
}

} // namespace

VmpItemPlayPanel::VmpItemPlayPanel(std::weak_ptr<pui::ViewController> page, std::string mid)
    : m_page(std::move(page)), m_mid(std::move(mid)) {}

std::shared_ptr<VmpItemPlayPanel> VmpItemPlayPanel::current() { return slot(); }

std::shared_ptr<VmpItemPlayPanel>
VmpItemPlayPanel::attach(const std::shared_ptr<pui::ViewController>& page, const std::string& mid,
                         const std::string& word) {
  const bool media = word == "mplay" || word == "media";
  const bool video = word == "vplay" || word == "video";
  if (!page || mid.empty() || (!media && !video)) return nullptr;
  auto panel = std::shared_ptr<VmpItemPlayPanel>(new VmpItemPlayPanel(page, mid));
  panel->m_state = std::make_shared<pui::Label>(kStateFrame, kStateLoading);
  panel->m_state->set_identifier(kStateIdentifier);
  page->view()->add_subview(panel->m_state);
  slot() = panel;
  panel->m_pageWatch = prl::Timer::scheduled_seconds(0.5, prl::Repeat::kRepeating,
                                                     [weak = std::weak_ptr(panel)](prl::Timer&) {
                                                       if (auto self = weak.lock())
                                                         self->watchPage();
                                                     });

  if (video) {
    auto profile = std::make_shared<VmpEntityVideoProfile>();
    profile->videoId = mid;
    auto manager = VmpPlayManager::sharedInstance();
    manager->setPlayerUIdelegate(panel);
    panel->m_started = true;
    manager->playVideoWithMediaProfile(nullptr, profile, {profile}, "");
    return panel;
  }
  VmpApiRequest request;
  request.requestKey = kKeyMediaEpisodes;
  request.requestParaments = {{"id", mid}};
  VmpWebApiPort::asynRequestData(std::move(request),
                                 [weak = std::weak_ptr(panel)](const VmpApiResult& result) {
                                   // A stale cached answer may be followed by the network's: the
                                   // first usable one starts the play.
                                   if (result.returnType != 0) {
                                     platform::dispatch::main_queue()->async([weak] {
                                       auto self = weak.lock();
                                       if (self && !self->m_started) self->setState(kStateFailed);
                                     });
                                     return;
                                   }
                                   auto episodes = std::make_shared<VmpEntityMediaEpisodes>();
                                   episodes->loadFromDic(result.returnObj);
                                   platform::dispatch::main_queue()->async([weak, episodes] {
                                     if (auto self = weak.lock()) self->playEpisodes(episodes);
                                   });
                                 });
  return panel;
}

void VmpItemPlayPanel::playEpisodes(const std::shared_ptr<VmpEntityMediaEpisodes>& episodes) {
  if (m_started || slot().get() != this) return;
  auto first = episodes ? episodes->getFirstEpisodeEntity() : nullptr;
  if (!first) {
    setState(kStateFailed);
    return;
  }
  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = m_mid;
  profile->name = episodes->name;
  auto manager = VmpPlayManager::sharedInstance();
  manager->setPlayerUIdelegate(shared_from_this());
  m_started = true;
  manager->playMediaWithMediaProfile(profile, episodes, first, "");
}

void VmpItemPlayPanel::watchPage() {
  if (!m_page.expired()) return;
  if (m_pageWatch) m_pageWatch->invalidate();
  if (slot().get() != this) return;
  auto keep = slot(); // the quit may call back into this panel
  slot().reset();
  if (m_started) VmpPlayManager::sharedInstance()->quitPlay();
}

const std::string& VmpItemPlayPanel::stateText() const { return m_state->text(); }

void VmpItemPlayPanel::setState(const char* text) { m_state->set_text(text); }

void VmpItemPlayPanel::startPlayMediaTaskInit(const VmpPlayerInfo&) { setState(kStateLoading); }

void VmpItemPlayPanel::setMediaPlayer(std::shared_ptr<pui::View> view) {
  if (m_movie) m_movie->remove_from_superview();
  m_movie = std::move(view);
  auto page = m_page.lock();
  if (!m_movie || !page) return;
  m_movie->set_frame(kMovieFrame);
  page->view()->add_subview(m_movie);
}

void VmpItemPlayPanel::waitConfirm3GPlay() {
  // The panel has no prompt: playing on a cellular network is the user's
  // choice, which this page cannot ask for yet.
  setState(kStatePaused);
}

void VmpItemPlayPanel::mediaPlayBufferBegin() { setState(kStateBuffering); }
void VmpItemPlayPanel::mediaPlayed() { setState(kStatePlaying); }
void VmpItemPlayPanel::mediaPaused() { setState(kStatePaused); }
void VmpItemPlayPanel::mediaTasksPlayEnd(int code) {
  setState(code == 0 ? kStateEnded : kStateFailed);
}
