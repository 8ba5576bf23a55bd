/*
 * Drives one platform movie player behind the VmpPlayer interface. Commands go down to the
 * platform player; its notifications come back, are mapped to a DelegateCall by the static
 * functions and reach the delegate through deliver(). create() builds the platform player and its
 * observers, and prepareToPlay() gives it the stored address, start time and scaling mode. stop()
 * releases it for good: later commands do nothing and the times read 0.
 */
#include "app/UI/Player/VmpMoviePlayer.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PlaybackTimeline.h"
#include "platform/ui/ImageView.h"

#include <cmath>

namespace pm = platform::media;
namespace pf = platform::foundation;

namespace {
// Only NaN, which the platform may give for a time it does not know yet, becomes 0; an infinite
// value passes unchanged.
double numberOrZero(double value) { return std::isnan(value) ? 0.0 : value; }
} // namespace

VmpMoviePlayer::DelegateCall VmpMoviePlayer::delegateCallForLoadState(int loadState) {
  // Exact values only: playable alone, or playthrough without playable, say nothing.
  if (loadState == (pm::kLoadStatePlayable | pm::kLoadStatePlaythroughOK)) return DelegateCall::kBufferOK;
  // Equality instead of a bit test means that a state with all three flags set matches neither
  // line and makes no call.
  if (loadState == (pm::kLoadStatePlayable | pm::kLoadStateStalled)) return DelegateCall::kBuffering;
  return DelegateCall::kNone;
}

VmpMoviePlayer::DelegateCall VmpMoviePlayer::delegateCallForPlaybackState(int playbackState) {
  switch (static_cast<pm::PlaybackState>(playbackState)) {
  case pm::PlaybackState::kPlaying: return DelegateCall::kPlaying;
  case pm::PlaybackState::kPaused:
  // An interruption reaches the delegate as an ordinary pause; it can't tell the two apart.
  case pm::PlaybackState::kInterrupted: return DelegateCall::kPaused;
  default: return DelegateCall::kNone;
  }
}

VmpMoviePlayer::DelegateCall VmpMoviePlayer::delegateCallForFinishReason(int reason) {
  switch (static_cast<pm::FinishReason>(reason)) {
  case pm::FinishReason::kPlaybackError: return DelegateCall::kFailed;
  case pm::FinishReason::kPlaybackEnded: return DelegateCall::kFinished;
  // Any other reason is neither an end nor a failure, so the delegate is not told.
  default: return DelegateCall::kNone;
  }
}

VmpMoviePlayer::DelegateCall VmpMoviePlayer::delegateCallForRouteChange(int reason) {
  return reason == static_cast<int>(pm::RouteChangeReason::kOldDeviceUnavailable) ? DelegateCall::kPullOutHeadphone
                                                                                  : DelegateCall::kNone;
}

std::shared_ptr<VmpMoviePlayer> VmpMoviePlayer::create(std::string contentURL, double initPlaybackTime,
                                                       int scalingMode) {
  // The object must belong to a shared_ptr before the observers are added: weak_from_this() would
  // be empty inside the constructor, and the handlers could never lock it.
  std::shared_ptr<VmpMoviePlayer> player(new VmpMoviePlayer());
  player->createMoviePlayer();
  player->addMovieObservers(true);
  // The qualified call skips the override below and goes to the base class alone; the platform
  // player first gets the address in prepareToPlay().
  player->VmpPlayer::setContentURL(std::move(contentURL));
  player->setInitialPlaybackTime(initPlaybackTime);
  player->setScalingMode(scalingMode);
  return player;
}

VmpMoviePlayer::~VmpMoviePlayer() { addMovieObservers(false); }

void VmpMoviePlayer::createMoviePlayer() {
  m_moviePlayer = pm::MoviePlayerController::create();
  // Without autoplay, preparing only loads; the movie starts when play() is called.
  m_moviePlayer->set_should_autoplay(false);
  m_moviePlayer->set_allows_air_play(true);
  m_moviePlayer->set_control_style(pm::ControlStyle::kNone);
  m_moviePlayer->set_repeat_mode(pm::RepeatMode::kNone);
  auto& session = pm::AudioSession::shared();
  session.set_active(true);
  // The category is chosen once, when the player is created, from whether other audio plays at
  // that moment. The session is shared, so the choice reaches beyond this player.
  session.set_category(session.other_audio_playing() ? pm::AudioSession::kCategorySoloAmbient
                                                     : pm::AudioSession::kCategoryPlayback);
  session.set_mode(pm::AudioSession::kModeDefault);
}

void VmpMoviePlayer::deliver(DelegateCall call) {
  auto target = delegate();
  // Without a delegate the event is dropped, not kept for a later one.
  if (!target) return;
  switch (call) {
  case DelegateCall::kNone: return;
  case DelegateCall::kBuffering: target->onPlayBuffering(); return;
  case DelegateCall::kBufferOK: target->onPlayBufferOK(); return;
  case DelegateCall::kPlaying: target->onPlaying(); return;
  case DelegateCall::kPaused: target->onPlayPaused(); return;
  case DelegateCall::kFinished: target->onPlayFinished(); return;
  case DelegateCall::kFailed: target->onPlayFailed(); return;
  case DelegateCall::kPullOutHeadphone: target->pullOutHeadphone(); return;
  }
}

void VmpMoviePlayer::addMovieObservers(bool observe) {
  // Makes repeated calls harmless: the destructor may ask for removal again after stop() has
  // already done it.
  if (observe == m_hadAddedObserver) return;
  m_hadAddedObserver = observe;
  if (!observe) {
    m_observations.clear();
    return;
  }
  if (!m_moviePlayer) return;
  auto& center = pf::NotificationCenter::default_center();
  // The handlers hold the player weakly. A strong pointer would form a cycle through
  // m_observations, and the destructor that drops them would never run.
  const std::weak_ptr<VmpPlayer> weakSelf = weak_from_this();
  // Serves only to compare identities in the handlers and is never dereferenced.
  const pm::MoviePlayerController* platformPlayer = m_moviePlayer.get();
  // Each handler keeps the player alive while it runs: a delegate may
  // release its player from inside the call.
  auto forThisPlayer = [weakSelf, platformPlayer](auto body) {
    return [weakSelf, platformPlayer, body](const pf::Notification& n) {
      auto self = std::static_pointer_cast<VmpMoviePlayer>(weakSelf.lock());
      auto sender = n.object.object_as<pm::MoviePlayerController>();
      // The notification center is shared, so notifications sent by another movie player are
      // filtered out here.
      if (!self || sender.get() != platformPlayer) return;
      body(*self, *sender, n);
    };
  };
  m_observations.push_back(center.observe(pm::MoviePlayerController::kLoadStateDidChangeNotification,
                                          forThisPlayer([](VmpMoviePlayer& self, pm::MoviePlayerController& p, const pf::Notification&) {
                                            self.deliver(delegateCallForLoadState(p.load_state()));
                                          })));
  m_observations.push_back(center.observe(
      pm::MoviePlayerController::kPlaybackDidFinishNotification,
      forThisPlayer([](VmpMoviePlayer& self, pm::MoviePlayerController&, const pf::Notification& n) {
        const auto reason = n.user_info.find(pm::MoviePlayerController::kPlaybackDidFinishReasonUserInfoKey);
        // A notification without a reason makes no call, rather than being guessed as an end or a
        // failure.
        if (reason != n.user_info.end()) self.deliver(delegateCallForFinishReason(int(reason->second.to_int(-1))));
      })));
  m_observations.push_back(center.observe(
      pm::MoviePlayerController::kPlaybackStateDidChangeNotification,
      forThisPlayer([](VmpMoviePlayer& self, pm::MoviePlayerController& p, const pf::Notification&) {
        self.deliver(delegateCallForPlaybackState(static_cast<int>(p.playback_state())));
      })));
  m_observations.push_back(center.observe(
      pm::MoviePlayerController::kDurationAvailableNotification,
      forThisPlayer([](VmpMoviePlayer& self, pm::MoviePlayerController& p, const pf::Notification&) {
        // Bypasses deliver(), because this call carries a value, which a DelegateCall can't.
        if (auto target = self.delegate()) target->onPlayDuration(numberOrZero(p.duration()));
      })));
  // The route-change notification exists from system 6.0 on.
  if (VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "6.0") < 0) return;
  // There is no sender check here: the route belongs to the audio session and not to one movie
  // player, so each player still observing reports the change. On older systems the return above
  // leaves just the movie observers in place.
  m_observations.push_back(center.observe(pm::AudioSession::kRouteChangeNotification, [weakSelf](const pf::Notification& n) {
    auto self = std::static_pointer_cast<VmpMoviePlayer>(weakSelf.lock());
    if (!self) return;
    const auto reason = n.user_info.find(pm::AudioSession::kRouteChangeReasonKey);
    if (reason != n.user_info.end()) self->deliver(delegateCallForRouteChange(int(reason->second.to_int(-1))));
  }));
}

void VmpMoviePlayer::prepareToPlay() {
  if (!m_moviePlayer) return;
  // Address, start time and scaling mode have to be set before prepare_to_play(), which begins
  // loading with them.
  m_moviePlayer->set_scaling_mode(static_cast<pm::ScalingMode>(m_scalingMode));
  m_moviePlayer->set_content_url(contentURL());
  m_moviePlayer->set_initial_playback_time(initialPlaybackTime());
  m_moviePlayer->prepare_to_play();
}

void VmpMoviePlayer::play() {
  if (m_moviePlayer) m_moviePlayer->play();
}

void VmpMoviePlayer::pause() {
  if (m_moviePlayer) m_moviePlayer->pause();
}

void VmpMoviePlayer::stop() {
  if (!m_moviePlayer) return;
  // The view is taken out of the page first, while the platform player that supplies it still
  // exists. The observers stay on during the platform's stop() and are dropped before the player
  // is released. Since only create() makes a platform player, playing again needs a new object.
  m_moviePlayer->view()->remove_from_superview();
  m_moviePlayer->stop();
  m_moviePlayer->set_content_url({});
  addMovieObservers(false);
  m_moviePlayer.reset();
}

void VmpMoviePlayer::seekTo(double seconds) {
  if (m_moviePlayer) m_moviePlayer->set_current_playback_time(seconds);
}

void VmpMoviePlayer::setScalingMode(int mode) {
  if (mode == m_scalingMode) return;
  // Remembered even without a platform player; prepareToPlay() applies the stored mode.
  m_scalingMode = mode;
  if (m_moviePlayer) m_moviePlayer->set_scaling_mode(static_cast<pm::ScalingMode>(mode));
}

void VmpMoviePlayer::setContentURL(std::string url) {
  // Passes a copy, since url is still needed below.
  VmpPlayer::setContentURL(url);
  // A prepared platform player drops its load and opens the new address at
  // its next play().
  if (m_moviePlayer && m_moviePlayer->content_url() != url && !m_moviePlayer->content_url().empty()) {
    // Reached only if the platform player already holds a different address. Before
    // prepareToPlay() its address is empty and storing the new one is enough; setting the same
    // address again leaves the running load alone.
    m_moviePlayer->set_content_url(std::move(url));
  }
}

std::shared_ptr<platform::ui::View> VmpMoviePlayer::playerView() const {
  // After stop() the base class supplies the view. The explicit conversion gives both branches one
  // type.
  return m_moviePlayer ? std::shared_ptr<platform::ui::View>(m_moviePlayer->view()) : VmpPlayer::playerView();
}

double VmpMoviePlayer::currentPlaybackTime() const {
  return m_moviePlayer ? numberOrZero(m_moviePlayer->current_playback_time()) : 0.0;
}

double VmpMoviePlayer::duration() const { return m_moviePlayer ? numberOrZero(m_moviePlayer->duration()) : 0.0; }

double VmpMoviePlayer::playableDuration() const {
  return m_moviePlayer ? numberOrZero(m_moviePlayer->playable_duration()) : 0.0;
}

int64_t VmpMoviePlayer::numberOfBytesTransferred() const {
  if (!m_moviePlayer) return 0;
  const auto log = m_moviePlayer->access_log();
  // Takes the count of the newest log entry, not a sum over the log, so the figure may drop when a
  // new entry begins.
  return log.empty() ? 0 : log.back().bytes_transferred;
}

std::string VmpMoviePlayer::getServerIP() const {
  const std::string& url = contentURL();
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Searches for the last '@', so that an '@' within the user part is removed with it.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // A bracketed host contains colons itself and must be handled before the port is cut: "[a:b]:80"
  // gives "a:b", where the cut below would leave "[a". A missing closing bracket gives an empty
  // string.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string::npos ? std::string{} : authority.substr(1, close - 1);
  }
  // Without a colon, find() gives npos and substr() keeps the whole host.
  return authority.substr(0, authority.find(':'));
}

bool VmpMoviePlayer::isPlaying() const {
  // Asks the platform player each time instead of tracking delivered events, so it doesn't depend
  // on a delegate being set.
  return m_moviePlayer && m_moviePlayer->playback_state() == pm::PlaybackState::kPlaying;
}
