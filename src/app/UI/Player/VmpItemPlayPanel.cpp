/*
 * Puts a player and a line of state text into a page, and stands between the play manager and the
 * player screen. The manager's calls arrive here, update the text and are passed on to the screen.
 * One static slot holds the current panel, and callbacks that arrive late compare themselves with
 * it before acting. A video starts at once, a media item after its episode list has loaded, and an
 * embedded panel leaves starting to others. A repeating timer notices when the page is gone and
 * ends the play.
 */
#include "app/UI/Player/VmpItemPlayPanel.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Dispatch.h"
#include "foundation/VmFormat.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "platform/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;
namespace prl = platform::runloop;

namespace {

// The media's episode list (the media page's episodes request).
constexpr std::uint64_t kKeyMediaEpisodes = 139;

// Where the state line sits in the page: under the small player.
const pui::Rect kStateFrame{20, 470, 480, 30};

// This strong reference keeps the current panel alive; the timer, the observer and the request
// hold it only weakly.
std::shared_ptr<VmpItemPlayPanel>& slot() {
  static std::shared_ptr<VmpItemPlayPanel> s_current;
  return s_current;
}

} // namespace

// The page is held weakly, so the panel does not prolong its life and watchPage() can see it go.
VmpItemPlayPanel::VmpItemPlayPanel(std::weak_ptr<pui::ViewController> page, std::string mid)
    : m_page(std::move(page)), m_mid(std::move(mid)) {}

std::shared_ptr<VmpItemPlayPanel> VmpItemPlayPanel::current() { return slot(); }

// Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
// panel.
void VmpItemPlayPanel::install(const std::shared_ptr<pui::ViewController>& page, long enterType,
                               const pui::Rect& stateFrame) {
  m_state = std::make_shared<pui::Label>(stateFrame, kStateLoading);
  m_state->set_identifier(kStateIdentifier);
  page->view()->add_subview(m_state);
  VmpInstallPlayerSidePanels();
  // The player screen registers itself with the play manager; the panel then
  // takes its place there and passes every call on.
  m_player = VmpPlayerUIControllerPad::make(page, enterType);
  page->view()->add_subview(m_player->view());
  VmpPlayManager::sharedInstance()->setPlayerUIdelegate(shared_from_this());
  // Takes over from any earlier panel, whose pending episode answers, retries and page watch then
  // find they are no longer current.
  slot() = shared_from_this();
  // The page's end is polled, so it is noticed about half a second late at most while the main
  // loop runs.
  m_pageWatch = prl::Timer::scheduled_seconds(0.5, prl::Repeat::kRepeating,
                                              [weak = weak_from_this()](prl::Timer&) {
                                                if (auto self = weak.lock()) self->watchPage();
                                              });
}

// Takes no media id, requests no episodes and registers no retry observer; it only installs the
// views and the delegate.
std::shared_ptr<VmpItemPlayPanel> VmpItemPlayPanel::embed(const std::shared_ptr<pui::ViewController>& page,
                                                          long enterType, const pui::Rect& stateFrame) {
  if (!page) return nullptr;
  auto panel = std::shared_ptr<VmpItemPlayPanel>(new VmpItemPlayPanel(page, ""));
  panel->install(page, enterType, stateFrame);
  // What the page plays is the play manager's from now on.
  panel->m_started = true;
  // Marks that this panel has no profile or episodes of its own to replay, so retryPlay() leaves
  // it alone.
  panel->m_embedded = true;
  return panel;
}

std::shared_ptr<VmpItemPlayPanel>
VmpItemPlayPanel::attach(const std::shared_ptr<pui::ViewController>& page, const std::string& mid,
                         const std::string& word) {
  const bool media = word == "mplay" || word == "media";
  const bool video = word == "vplay" || word == "video";
  // Refused before anything is installed, so nullptr leaves the page and the current panel as they
  // were.
  if (!page || mid.empty() || (!media && !video)) return nullptr;
  auto panel = std::shared_ptr<VmpItemPlayPanel>(new VmpItemPlayPanel(page, mid));
  panel->install(page, media ? 0 : 1, kStateFrame);

  // Registered under the panel's own address, the same one the destructor uses to remove it.
  VmpAppStores::center().add_observer(std::weak_ptr<const void>(std::shared_ptr<const void>(panel)),
                                      VmpPlayTask::kRetryMediaPlay,
                                      [weak = std::weak_ptr(panel)](const platform::foundation::Notification&) {
                                        if (auto self = weak.lock()) self->retryPlay();
                                      });
  // A video needs no more than its id, so it plays at once as a list of one; a media item has to
  // wait for its episodes.
  if (video) {
    auto profile = std::make_shared<VmpEntityVideoProfile>();
    profile->videoId = mid;
    panel->m_video = profile;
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
                                     // Hops to the main queue before touching the panel, and a
                                     // failure arriving after a usable answer does not overwrite
                                     // the state of the running play.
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
  // Drops a second answer once the play has begun, and one meant for a panel that has since been
  // replaced.
  if (m_started || slot().get() != this) return;
  auto first = episodes ? episodes->getFirstEpisodeEntity() : nullptr;
  if (!first) {
    // m_started stays false here, so a later answer that does hold an episode can still start the
    // play.
    setState(kStateFailed);
    return;
  }
  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = m_mid;
  profile->name = episodes->name;
  m_profile = profile;
  m_episodes = episodes;
  // The model and the delegate are set before the play begins, so calls made during the start
  // already find this panel and its episodes.
  VmpPlayerEpisodeModel::current() = shared_from_this();
  auto manager = VmpPlayManager::sharedInstance();
  manager->setPlayerUIdelegate(shared_from_this());
  m_started = true;
  manager->playMediaWithMediaProfile(profile, episodes, first, "");
  // The player's episode list has something to show now.
  platform::foundation::NotificationCenter::default_center().post(VmpPlayerUIController::kRequestMediaEpisode);
}

VmpItemPlayPanel::~VmpItemPlayPanel() {
  VmpAppStores::center().remove_observer(static_cast<const void*>(this));
}

void VmpItemPlayPanel::retryPlay() {
  // Only the current panel may retry, and only after a first start; before that there is no play
  // to repeat.
  if (slot().get() != this || !m_started || m_embedded) return;
  auto manager = VmpPlayManager::sharedInstance();
  manager->setPlayerUIdelegate(shared_from_this());
  if (m_video) {
    manager->playVideoWithMediaProfile(nullptr, m_video, {m_video}, "");
    return;
  }
  if (!m_episodes) return;
  auto media = manager->playMedia();
  auto episode = media ? media->currentPlayEpisode() : nullptr;
  // Retries the episode the manager was on: if the user had moved from the first to the third, the
  // third plays again. The first is used only when none is current.
  manager->playMediaWithMediaProfile(m_profile, m_episodes, episode ? episode : m_episodes->getFirstEpisodeEntity(), "");
}

// Compares episode ids, not pointers, so a separate object for the same episode still matches.
// Answers -1 when nothing plays, no list is loaded or the episode is not in it.
long VmpItemPlayPanel::currentPlayIndex() const {
  auto media = VmpPlayManager::sharedInstance()->playMedia();
  auto playing = media ? media->currentPlayEpisode() : nullptr;
  if (!playing || !m_episodes || !m_episodes->episodes) return -1;
  const auto& list = *m_episodes->episodes;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] && list[i]->episodeId == playing->episodeId) return static_cast<long>(i);
  return -1;
}

// Choosing the episode already playing does nothing, so it does not restart. With ten episodes, 0
// to 9 are accepted except the current one.
void VmpItemPlayPanel::changePlay(long index) {
  if (!m_episodes || !m_episodes->episodes || index < 0 ||
      index >= static_cast<long>(m_episodes->episodes->size()) || index == currentPlayIndex())
    return;
  auto manager = VmpPlayManager::sharedInstance();
  manager->playMediaWithMediaProfile(m_profile, m_episodes, (*m_episodes->episodes)[static_cast<size_t>(index)], "");
}

void VmpItemPlayPanel::watchPage() {
  if (!m_page.expired()) return;
  // Invalidated first, so the quitting below runs once even if it takes long.
  if (m_pageWatch) m_pageWatch->invalidate();
  // A newer panel holds the slot now, and its play must not be ended from here.
  if (slot().get() != this) return;
  auto keep = slot(); // the quit may call back into this panel
  // Emptied before quitting, so anything called back during the quit no longer finds this panel as
  // current.
  slot().reset();
  // The player's own back button may have quit the play already, and a page
  // may go long after it was left: another screen (a downloaded episode's)
  // may play by now. Only the play this panel still shows is quit.
  const bool ownsPlay = VmpPlayManager::sharedInstance()->playerUIdelegate().lock() == keep;
  platform::PlatformLog::diagnostic(
      VM::format("player panel: page gone|started=%1% current=%2%", m_started, ownsPlay));
  if (m_started && ownsPlay)
    m_player->prepareExit();
  else
    m_player->panelView()->prepareExit();
}

const std::string& VmpItemPlayPanel::stateText() const { return m_state->text(); }

void VmpItemPlayPanel::setState(const char* text) { m_state->set_text(text); }

void VmpItemPlayPanel::startPlayMediaTaskInit(const VmpPlayerInfo& info) {
  // A new task starts with both flags clear, so a stall or play of the previous one cannot colour
  // its state text.
  m_playing = m_buffering = false;
  setState(kStateLoading);
  m_player->startPlayMediaTaskInit(info);
}

void VmpItemPlayPanel::waitConfirm3GPlay(const VmpPlayerInfo* info) {
  // Nothing plays until the user answers, so the text says paused; the two flags are left as they
  // were.
  setState(kStatePaused);
  m_player->waitConfirm3GPlay(info);
}

void VmpItemPlayPanel::mediaPlayBufferBegin() {
  // m_playing is left alone, which lets mediaPlayBufferEnd() tell a stall in mid-play from
  // buffering before the start.
  m_buffering = true;
  setState(kStateBuffering);
  m_player->mediaPlayBufferBegin();
}

void VmpItemPlayPanel::mediaPlayBufferEnd(bool first) {
  m_buffering = false;
  if (m_playing) {
    // A stall ended: the movie never stopped playing, so no mediaPlayed
    // follows.
    setState(kStatePlaying);
  } else {
    // The play task starts the movie now (mediaPlayed follows) unless the
    // user paused it.
    auto task = VmpPlayManager::sharedInstance()->playTask();
    // A bit test, as playState() combines flags. If the user has not paused, the buffering text
    // stays until mediaPlayed() replaces it.
    if (task && (task->playState() & VmpPlayTask::kUserPaused)) setState(kStatePaused);
  }
  m_player->mediaPlayBufferEnd(first);
}

void VmpItemPlayPanel::mediaPlayed() {
  m_playing = true;
  // Buffering wins over playing: if the movie starts while a buffer is still filling, the text
  // changes to playing only at mediaPlayBufferEnd().
  setState(m_buffering ? kStateBuffering : kStatePlaying);
  m_player->mediaPlayed();
}

void VmpItemPlayPanel::mediaPaused() {
  // In a seek, buffering begins and then the pause arrives: m_playing turns false, the text stays
  // on buffering, and the next mediaPlayed() brings back playing.
  m_playing = false;
  // A seek pauses the movie while it buffers: that is buffering to the user.
  setState(m_buffering ? kStateBuffering : kStatePaused);
  m_player->mediaPaused();
}

void VmpItemPlayPanel::mediaTasksPlayEnd(int code) {
  m_playing = m_buffering = false;
  // Code 0 is a normal end; any other code shows as a failure, and the code itself goes on to the
  // player screen.
  setState(code == 0 ? kStateEnded : kStateFailed);
  m_player->mediaTasksPlayEnd(code);
}
