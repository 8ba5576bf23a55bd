/*
 * Plays a list of songs one at a time and keeps the now-playing information in step.
 * PlayWithIndex, Next and Previous choose m_song; PlayMpurlOrPurl then either requests a playlist
 * and takes its first address or uses the song's direct one. Both ways end in Play, which replaces
 * the streamer. A streamer that goes idle without an error leads to Next, so the list runs round.
 * Late results are checked against m_songGeneration, the current streamer or m_currentImagePath,
 * so those of an earlier song do not disturb the present one.
 */
#include "app/UI/Music/VMMusicPlayControl.h"

#include "app/CommonService/playlistEntity.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpHttpRequest.h"
#include "platform/AppHome.h"
#include "platform/AtomicFile.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/RemoteControl.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioStreamer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace pf = platform::foundation;

namespace {

// The platform's streaming audio player behind the control's interface.
class PlatformStreamer : public VMMusicStreamer {
public:
  explicit PlatformStreamer(const std::string& url) : m_stream(platform::media::AudioStreamer::create(url)) {}
  ~PlatformStreamer() override { m_stream->stop(); }
  // Needs m_self, which can be set only once a shared_ptr owns the object; the factory does both
  // in that order.
  void attach() {
    std::weak_ptr<PlatformStreamer> weak = m_self;
    m_stream->on_state_changed = [weak](platform::media::AudioStreamer&) {
      auto self = weak.lock();
      // The outer handler is looked up at each change, so it can be set or cleared after attach().
      if (self && self->on_state_changed) self->on_state_changed();
    };
  }
  void start() override { m_stream->start(); }
  void pause() override { m_stream->pause(); }
  void resume() override { m_stream->resume(); }
  void stop() override { m_stream->stop(); }
  void seek(double seconds) override { m_stream->seek(seconds); }
  bool isPlaying() const override { return m_stream->isPlaying(); }
  bool isPaused() const override { return m_stream->isPaused(); }
  bool isWaiting() const override { return m_stream->isWaiting(); }
  bool isIdle() const override { return m_stream->isIdle(); }
  int errorCode() const override { return m_stream->errorCode(); }
  double progress() const override { return m_stream->progress(); }
  double duration() const override { return m_stream->duration(); }
  std::weak_ptr<PlatformStreamer> m_self;

private:
  std::shared_ptr<platform::media::AudioStreamer> m_stream;
};

std::shared_ptr<VMMusicPlayControl>& slot() {
  static std::shared_ptr<VMMusicPlayControl> s;
  return s;
}

std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// The last path component of an address, taken as a path: the query, when
// there is one, stays part of the name.
std::string coverFileName(std::string url) {
  // Trailing slashes go first, or the name would come out empty: "a/b.jpg/" gives "b.jpg". A lone
  // "/" does give an empty name, which getImagePath refuses.
  while (url.size() > 1 && url.back() == '/')
    url.pop_back();
  const auto cut = url.find_last_of('/');
  return cut == std::string::npos ? url : url.substr(cut + 1);
}

} // namespace

std::shared_ptr<VMMusicPlayControl> VMMusicPlayControl::defaultService() {
  if (!slot()) slot() = std::shared_ptr<VMMusicPlayControl>(new VMMusicPlayControl());
  return slot();
}

void VMMusicPlayControl::releaseDefaultService() {
  // Others may still hold the control, so emptying the slot need not destroy it; the sound is
  // stopped explicitly.
  if (slot()) slot()->destroyStreamer();
  slot().reset();
}

// Returned by reference, so another factory can be assigned; it applies from the next
// createStreamer on.
VMMusicPlayControl::StreamerFactory& VMMusicPlayControl::streamerFactory() {
  static StreamerFactory factory = [](const std::string& url) -> std::shared_ptr<VMMusicStreamer> {
    auto s = std::make_shared<PlatformStreamer>(url);
    s->m_self = s;
    s->attach();
    return s;
  };
  return factory;
}

VMMusicPlayControl::~VMMusicPlayControl() {
  pf::NotificationCenter::default_center().remove_observer(this);
  if (m_streamer) m_streamer->stop();
}

double VMMusicPlayControl::GetCurrDuration() const {
  if (!m_song || !m_song->timelength) return 0;
  // Reads the leading decimal number: "245" gives 245, and text that does not start with a number
  // gives 0.
  return static_cast<double>(std::strtoll(m_song->timelength->c_str(), nullptr, 10));
}

void VMMusicPlayControl::PlayWithIndex(std::int64_t index) {
  // Choosing the current index again continues the existing streamer instead of loading the song
  // anew. The kCurrentSongPlay observer relies on this to undo a pause.
  if (index == m_index && m_streamer) {
    if (!m_streamer->isPlaying()) {
      if (m_streamer->isPaused()) {
        m_streamer->resume();
      } else {
        m_streamer->start();
      }
    }
    return;
  }
  m_index = index;
  const auto count = static_cast<std::int64_t>(m_list->size());
  // An index outside the list falls back to the first song: with 5 songs, both -1 and 5 give 0.
  // With an empty list the song is null, and PlayMpurlOrPurl posts the failure.
  if (m_index < 0) m_index = 0;
  if (count > 0 && m_index > count - 1) m_index = 0;
  m_song = m_index < count ? (*m_list)[static_cast<std::size_t>(m_index)] : nullptr;
  PlayMpurlOrPurl();
}

void VMMusicPlayControl::PlayMpurlOrPurl() {
  // Counted for direct addresses too, so a playlist answer still on its way for an earlier song is
  // recognised as old. When a song has both addresses, mpurl is used.
  ++m_songGeneration;
  if (m_song && !text(m_song->mpurl).empty()) {
    requestPlayList();
    return;
  }
  if (m_song && !text(m_song->purl).empty()) {
    m_url = *m_song->purl;
    Play();
    return;
  }
  pf::NotificationCenter::default_center().post(kStreamerFail, pf::Value(kStreamerFailText));
}

// Call only when the song has an mpurl, as it is dereferenced unchecked. The generation is
// captured by value, so the answer carries the number of the song it was requested for.
void VMMusicPlayControl::requestPlayList() {
  std::weak_ptr<VMMusicPlayControl> weak = weak_from_this();
  const std::uint64_t generation = m_songGeneration;
  VmpScreenServices::shared().request(kPlayListKey, std::nullopt, pf::Dictionary{{"absoluteUrl", *m_song->mpurl}},
                                      [weak, generation](const VMDisToUIDelegateEntity& result) {
                                        if (auto self = weak.lock()) self->handlePlayList(result, generation);
                                      });
}

void VMMusicPlayControl::handlePlayList(const VMDisToUIDelegateEntity& result, std::uint64_t generation) {
  // Another song was chosen since: this answer would start the earlier
  // song's stream under the title and index of the one now chosen.
  if (generation != m_songGeneration) return;
  auto& center = pf::NotificationCenter::default_center();
  if (result.returnType != 0) {
    center.post(kPayFail, pf::Value(kPayFailText));
    Stop();
    return;
  }
  // Entries that are not text or are empty are skipped. A result of another type, or one without
  // urls, leaves the list empty and is reported as a stream failure.
  m_currentMurls.clear();
  if (auto entity = std::dynamic_pointer_cast<playlistEntity>(result.returnObj);
      entity && entity->urls) {
    for (const auto& v : *entity->urls)
      if (const auto* s = v.if_string(); s && !s->empty()) m_currentMurls.push_back(*s);
  }
  if (m_currentMurls.empty()) {
    center.post(kStreamerFail, pf::Value(kStreamerFailText));
    return;
  }
  m_url = m_currentMurls.front();
  Play();
}

void VMMusicPlayControl::Play() {
  // The music does not mix with other applications' audio.
  auto& session = platform::media::AudioSession::shared();
  // Clears the mixing bit alone; the category and the other options stay as they are.
  session.set_category(session.category(),
                       session.category_options() & ~platform::media::AudioSession::kMixWithOthers);
  createStreamer(m_url);
  observeSongNotifications(true);
}

void VMMusicPlayControl::observeSongNotifications(bool on) {
  auto& center = pf::NotificationCenter::default_center();
  if (!on) {
    if (m_observing) center.remove_observer(this);
    m_observing = false;
    return;
  }
  // Play() comes here for each song; without this check the handlers would be added again and run
  // several times per notification.
  if (m_observing) return;
  m_observing = true;
  std::weak_ptr<VMMusicPlayControl> weak = weak_from_this();
  // The observers are registered under this object's address, the one remove_observer(this) uses
  // later.
  std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(shared_from_this());
  center.add_observer(owner, kCurrentSongPause, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->Pause();
  });
  center.add_observer(owner, kCurrentSongPlay, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->PlayWithIndex(self->m_index);
  });
}

void VMMusicPlayControl::createStreamer(const std::string& url) {
  // The old streamer goes before the new one is made, so two songs do not sound together.
  destroyStreamer();
  m_streamer = streamerFactory()(url);
  if (!m_streamer) return;
  std::weak_ptr<VMMusicPlayControl> weak = weak_from_this();
  // Weak, because the streamer stores the handler that captures it; a strong pointer would be a
  // cycle.
  std::weak_ptr<VMMusicStreamer> stream = m_streamer;
  m_streamer->on_state_changed = [weak, stream] {
    auto self = weak.lock();
    // Reports of a streamer already replaced change nothing.
    if (self && self->m_streamer == stream.lock()) self->playbackStateChanged();
  };
  // Started last, so that the handler is in place for the first state change.
  m_streamer->start();
}

void VMMusicPlayControl::destroyStreamer() {
  if (!m_streamer) return;
  // The handler is removed before stop(); otherwise the idle state that stopping may bring would
  // count as the song's end and call Next().
  m_streamer->on_state_changed = nullptr;
  m_streamer->stop();
  m_streamer.reset();
}

// Idle with error code 0 is taken as the song having finished. With an error the index stays where
// it is and the failure is posted, so a broken stream does not run through the list.
void VMMusicPlayControl::playbackStateChanged() {
  if (!m_streamer || !m_streamer->isIdle()) return;
  if (m_streamer->errorCode() == 0) {
    Next();
  } else {
    pf::NotificationCenter::default_center().post(kStreamerFail, pf::Value(kStreamerFailText));
  }
}

void VMMusicPlayControl::Pause() {
  if (m_streamer && m_streamer->isPlaying()) m_streamer->pause();
}

void VMMusicPlayControl::Stop() {
  if (!isPlaying()) return;
  observeSongNotifications(false);
  destroyStreamer();
}

void VMMusicPlayControl::Next() {
  if (m_list->empty()) return;
  m_index += 1;
  // Wraps at the end: with 3 songs, index 2 is followed by 0. A list of one song plays it again.
  if (m_index >= static_cast<std::int64_t>(m_list->size())) m_index = 0;
  songChanged();
}

void VMMusicPlayControl::Previous() {
  if (m_list->empty()) return;
  const std::int64_t old = m_index;
  // Wraps the other way: with 3 songs, index 0 goes to 2.
  m_index = old <= 0 ? static_cast<std::int64_t>(m_list->size()) - 1 : old - 1;
  songChanged();
}

// Indexes the list unchecked, so m_index must already be inside it; this is why Next and Previous
// return early on an empty list. The song is set before kNextSong is posted, which happens for
// Previous too.
void VMMusicPlayControl::songChanged() {
  m_song = (*m_list)[static_cast<std::size_t>(m_index)];
  PlayMpurlOrPurl();
  pf::NotificationCenter::default_center().post(kNextSong);
  const auto cover = downloadImage();
  // A cover not yet on disk is replaced by the default for now; coverFetched sets the information
  // again when the fetch ends.
  if (m_song) setMediaInfo(cover.value_or(kDefaultCover), m_song->vname, m_song->mname);
}

VMMusicPlayControl::CoverFetcher& VMMusicPlayControl::coverFetcher() {
  static CoverFetcher fetcher = [](const std::string& url, const std::string& path, std::function<void(bool)> done) {
    auto request = VmpHttpRequest::initWithStringUrl(url);
    if (!request) {
      // Reported through the main queue, so that for a caller on the main thread done runs only
      // after the fetcher has returned.
      platform::dispatch::main_queue()->async([done] { done(false); });
      return;
    }
    // Weak, as the request keeps the finish handler and would otherwise keep itself alive.
    std::weak_ptr<VmpHttpRequest> weak = request;
    // Only a whole picture is kept: an error page or a cut transfer would
    // otherwise be the song's cover for good.
    request->setFinished([weak, path, done] {
      auto r = weak.lock();
      const auto received = r ? std::dynamic_pointer_cast<VmpDataReceiver>(r->receiver()) : nullptr;
      const auto body = received ? received->data() : std::nullopt;
      const int status = r ? r->response().statusCode() : 0;
      // Tested from left to right, so the file is written only after the status and body have
      // passed: a 404 page or an empty 200 answer writes nothing.
      const bool whole = body && status >= 200 && status < 300 && !body->empty() &&
                         pf::AtomicFile::write(path, *body);
      done(whole);
    });
    request->setFailed([done] { done(false); });
    request->startAsynchronous();
  };
  return fetcher;
}

std::string VMMusicPlayControl::getImagePath(const std::string& name) {
  // The name comes from the server's cover address: ".." or a slash wrote
  // the cover outside its folder (over any file of the application).
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return {};
  const std::string folder = pf::AppHome::caches() + "/musicImage";
  // With an error_code the call does not throw, and a folder that already exists is not an error.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder + "/" + name;
}

std::optional<std::string> VMMusicPlayControl::downloadImage() {
  // Cleared first, so a fetch still running for the previous song no longer matches in
  // coverFetched, even if this song has no picture or has it on disk already.
  m_currentImagePath.clear();
  const std::string picture = m_song ? text(m_song->picture) : std::string();
  if (picture.empty()) return std::nullopt;
  const std::string path = getImagePath(coverFileName(picture));
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  // Set before the fetch starts, because a fetcher may call back at once and coverFetched compares
  // its path with this one.
  m_currentImagePath = path;
  std::weak_ptr<VMMusicPlayControl> weak = weak_from_this();
  coverFetcher()(picture, path, [weak, path](bool ok) {
    if (auto self = weak.lock()) self->coverFetched(path, ok);
  });
  return std::nullopt;
}

void VMMusicPlayControl::coverFetched(const std::string& path, bool ok) {
  // The song moved on while its cover came: the file stays for later, the
  // now-playing information belongs to the new song.
  if (path != m_currentImagePath || !m_song) return;
  std::error_code ec;
  // Success alone is not enough: the file must also be on disk, or the default cover is used.
  const bool there = ok && std::filesystem::is_regular_file(path, ec);
  setMediaInfo(there ? path : std::string(kDefaultCover), m_song->vname, m_song->mname);
}

void VMMusicPlayControl::setMediaInfo(const std::string& picture, const std::optional<std::string>& title,
                                      const std::optional<std::string>& artist) {
  // If the title or artist is missing, the information shown before stays in place.
  if (picture.empty() || !title || !artist) return;
  auto& remote = platform::RemoteControl::shared();
  remote.set_now_playing({});
  remote.set_now_playing(pf::Dictionary{
      {"albumTitle", *title}, {"artist", *artist}, {"playbackDuration", 2}, {"artwork", picture}});
}

void VMMusicPlayControl::PositionPlay(double seconds) {
  // Without a streamer the seek is dropped, not kept for the next one.
  if (m_streamer) m_streamer->seek(seconds);
}
