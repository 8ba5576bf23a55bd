/*
 * Runs a still picture through the same delegate calls as a video. Preparing reads and decodes the
 * bytes on a global queue, then hops to the main queue to set the view and report the outcome.
 * Playing, ticking, pausing and stopping share one timer and one wall-clock mark; each tick adds
 * the time since that mark to the position until the duration is reached.
 */
#include "app/UI/Player/VmpImagePlayer.h"

#include "foundation/VmHttpResponse.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Timer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <fstream>
#include <istream>

namespace {
constexpr double kTickSeconds = 1.0;

double wallNow() { return platform::Clock::current()->wall_now().seconds_since_1970; }

// The bound keeps an ad server's endless or oversized answer from filling the
// memory until the system ends the application in the middle of a play.
std::optional<std::string> readCapped(std::istream& in) {
  std::string bytes;
  char buffer[16384];
  // The last block usually falls short and fails the read, so gcount() is what saves it: 20000
  // bytes arrive as 16384 and then 3616.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, size_t(in.gcount()));
    // Checked after appending, so exactly 16 MiB passes and the excess held is at most one buffer.
    if (bytes.size() > VmpImagePlayer::kMaxImageBytes) return std::nullopt;
  }
  return bytes;
}
} // namespace

std::shared_ptr<VmpImagePlayer> VmpImagePlayer::create(std::string contentURL, double initPlaybackTime,
                                                       double playDuration) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<VmpImagePlayer> player(new VmpImagePlayer());
  player->setContentURL(std::move(contentURL));
  player->setInitialPlaybackTime(initPlaybackTime);
  // The position starts at the initial time: starting at 2 with a duration of 5 leaves 3 seconds
  // to show.
  player->setCurrentPlaybackTime(initPlaybackTime);
  player->setDuration(playDuration);
  return player;
}

VmpImagePlayer::~VmpImagePlayer() { stopTimer(); }

std::optional<std::string> VmpImagePlayer::readContent(const std::string& url) {
  try {
    if (url.rfind("http://", 0) == 0) {
      const Poco::URI uri(url);
      Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
      session.setTimeout(Poco::Timespan(15, 0));
      Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPathAndQuery(),
                                     Poco::Net::HTTPMessage::HTTP_1_1);
      session.sendRequest(request);
      VM::VmHttpResponse response;
      std::istream& body = session.receiveResponse(response);
      if (response.code() != 200) return std::nullopt;
      return readCapped(body);
    }
    std::string path = url;
    // Poco splits off the scheme and decodes percent escapes; any other string is opened as a
    // plain path.
    if (url.rfind("file://", 0) == 0) path = Poco::URI(url).getPath();
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return readCapped(file);
  } catch (const std::exception&) {
    // A malformed address or a dropped connection throws: out of the loading
    // block the player never heard onPlayFailed and the ad's slot sat empty.
    return std::nullopt;
  }
}

void VmpImagePlayer::prepareToPlay() {
  // The blocks hold the player strongly, so it lives until the answer is delivered.
  auto self = std::static_pointer_cast<VmpImagePlayer>(shared_from_this());
  platform::dispatch::global_queue()->async([self, url = contentURL()] {
    std::shared_ptr<const platform::ui::Image> image;
    if (auto bytes = readContent(url)) {
      if (auto decoded = platform::ui::Image::decode(*bytes)) {
        image = std::make_shared<const platform::ui::Image>(std::move(*decoded));
      }
    }
    platform::dispatch::main_queue()->async([self, image] {
      if (image) {
        auto view = std::make_shared<platform::ui::ImageView>(image);
        view->set_content_mode(platform::ui::ContentMode::kScaleAspectFit);
        self->setPlayerView(view);
        if (auto target = self->delegate()) target->onPlayBufferOK();
      } else if (auto target = self->delegate()) {
        target->onPlayFailed();
      }
    });
  });
}

void VmpImagePlayer::play() {
  // A repeated play() keeps the running timer and its mark, so no elapsed time is lost, yet
  // onPlaying is reported again.
  if (!m_currentPlayTmTimer) {
    m_startPlayTime = wallNow();
    // The player owns the timer, so a strong capture here would keep both alive in a cycle.
    std::weak_ptr<VmpPlayer> weakSelf = weak_from_this();
    m_currentPlayTmTimer = platform::runloop::Timer::scheduled_seconds(
        kTickSeconds, platform::runloop::Repeat::kRepeating, [weakSelf](platform::runloop::Timer&) {
          if (auto self = std::static_pointer_cast<VmpImagePlayer>(weakSelf.lock())) self->tick();
        });
  }
  if (auto target = delegate()) target->onPlaying();
}

void VmpImagePlayer::pause() {
  stopTimer();
  if (auto target = delegate()) target->onPlayPaused();
}

// Unlike pause(), this tells the delegate nothing.
void VmpImagePlayer::stop() { stopTimer(); }

void VmpImagePlayer::stopTimer() {
  if (m_currentPlayTmTimer) m_currentPlayTmTimer->invalidate();
  m_currentPlayTmTimer.reset();
}

void VmpImagePlayer::tick() {
  const double now = wallNow();
  // Adds the measured time, not a fixed second: a tick arriving 2.3 seconds after the mark adds
  // 2.3.
  setCurrentPlaybackTime(currentPlaybackTime() + (now - m_startPlayTime));
  m_startPlayTime = now;
  if (currentPlaybackTime() >= duration()) {
    // Stopped before the delegate is told, so no later tick can report the finish again.
    stopTimer();
    if (auto target = delegate()) target->onPlayFinished();
  }
}
