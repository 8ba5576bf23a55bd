/*
 * Holds the state of the open media page and moves it between the web API, the player and the
 * page's observers. A request goes out through issue(), and its answer returns through the request
 * handler to an onFetch method, which stores the result and then posts it as a notification. The
 * play methods pick an entry of the stored lists by template and index and hand it to the player;
 * startPlay and changePlay do nothing once the page has quit. clear() ends a page: it drops the
 * data, cancels the requests, stops the player and replaces the handler, so that late answers
 * reach nobody.
 */
#include "app/UI/Media/VmpMediaPageSharedData.h"

#include "app/UI/Media/VmpDownloadUlitilies.h"

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpPlayableMediaProfile.h"
#include "app/CommonService/VmpSubscribeEntity.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageTabs.h"
#include "app/UI/Media/VmpVideoNotificationCenter.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cstdio>

namespace pfd = platform::foundation;
namespace N = VmpMediaPageNotification;
using Info = VmpCurrentPlayVideoInfo;

namespace {

// Returns a reference, either into the optional or to one static empty string, so the result must
// not outlive the optional it was read from.
const std::string& text(const std::optional<std::string>& s) {
  static const std::string kEmpty;
  return s ? *s : kEmpty;
}

template <class T>
std::size_t count(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
  return list ? list->size() : 0;
}

template <class T>
std::shared_ptr<T> at(const std::optional<std::vector<std::shared_ptr<T>>>& list, std::int64_t index) {
  // The sign is tested before the cast to an unsigned index. An entry within range can itself be
  // null, so callers test the result in both cases.
  if (!list || index < 0 || index >= static_cast<std::int64_t>(list->size())) return nullptr;
  return (*list)[static_cast<std::size_t>(index)];
}

// Last index whose id (read by `id`) equals `wanted`; -1 when none.
template <class T, class Id>
std::int64_t lastIndex(const std::optional<std::vector<std::shared_ptr<T>>>& list, const std::string& wanted, Id id) {
  // An empty id must never match: text() turns a missing id into an empty string, so without this
  // test the last item lacking an id would be found. With ids a, b, a and "a" wanted, the loop
  // ends on 2.
  if (wanted.empty() || !list) return -1;
  std::int64_t found = -1;
  for (std::size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] && id(*(*list)[i]) == wanted) found = static_cast<std::int64_t>(i);
  return found;
}

template <class T>
std::vector<VmpMediaPageSharedData::Video> videosOf(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
  // Null entries are copied too, so an index into the result means the same entry as in the source
  // list.
  std::vector<VmpMediaPageSharedData::Video> out;
  if (list)
    for (const auto& v : *list) out.push_back(v);
  return out;
}

// A playable video profile made from a list item.
std::shared_ptr<VmpEntityVideoProfile> profileOf(const VmpEntityVideoBaseInfo& item) {
  // Only the fields below are carried over. The channel id is not among them, so a caller that
  // needs it sets it afterwards, as startPlayVideaTopic does.
  auto p = std::make_shared<VmpEntityVideoProfile>();
  p->videoId = item.videoId;
  p->name = item.name;
  p->still = item.still;
  p->poster = item.poster;
  p->aword = item.aword;
  p->vv = item.vv;
  p->duration = item.duration;
  p->releaseData = item.releaseData;
  return p;
}

} // namespace

// ---- the request handler ----

void VmpMediaPageRequestHandler::onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity& r) {
  // The handler has no state of its own. It exists so that request blocks can hold it weakly: once
  // clear() replaces it, the answers of the closed page have nowhere to go.
  VmpMediaPageSharedData::sharedInstance()->onFetchMediaProfileCompleted(r);
}
void VmpMediaPageRequestHandler::onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity& r) {
  VmpMediaPageSharedData::sharedInstance()->onFetchMediaEpisodesCompleted(r);
}
void VmpMediaPageRequestHandler::onFetchMediaRelatesCompleted(const VMDisToUIDelegateEntity& r) {
  VmpMediaPageSharedData::sharedInstance()->onFetchMediaRelatesCompleted(r);
}
void VmpMediaPageRequestHandler::onFetchVideoRelatesCompleted(const VMDisToUIDelegateEntity& r) {
  VmpMediaPageSharedData::sharedInstance()->onFetchVideoRelatesCompleted(r);
}

const VMDisToUIDelegateEntity* VmpMediaPageResult::of(const pfd::Notification& n) {
  // The result points into the object the notification carries, so it may be used only while that
  // object is alive.
  auto carrier = n.object.object_as<VmpMediaPageResult>();
  return carrier ? &carrier->result : nullptr;
}

// ---- creation ----

VmpMediaPageSharedData::VmpMediaPageSharedData() : m_requestHander(std::make_shared<VmpMediaPageRequestHandler>()) {}

std::shared_ptr<VmpMediaPageSharedData> VmpMediaPageSharedData::sharedInstance() {
  // Lives for the process; the player's episode panel reads it through
  // VmpPlayerEpisodeModel, and the notification centre listens from now on.
  static auto* s_model = [] {
    // The shared pointer itself lies on the heap and is never deleted, so no static destructor
    // takes the model down at process exit while other code still uses it.
    auto* model = new std::shared_ptr<VmpMediaPageSharedData>(new VmpMediaPageSharedData());
    VmpPlayerEpisodeModel::current() = *model;
    return model;
  }();
  // The centre is fetched only for the effect of creating it; the comma expression yields true,
  // and the function-local static makes this happen once.
  static const bool s_centre = (VmpVideoNotificationCenter::sharedInstance(), true);
  (void)s_centre;
  return *s_model;
}

VmpPlayerDownloadChoice* VmpMediaPageSharedData::downloadChoice() const { return &VmpDownloadUlitilies::sharedInstance(); }

// A member left empty falls back to the play manager in player(), so setting a default-made Player
// restores the normal behaviour.
void VmpMediaPageSharedData::setPlayer(Player player) { m_player = std::move(player); }
void VmpMediaPageSharedData::setFavourites(Favourites favourites) { m_favourites = std::move(favourites); }

VmpMediaPageSharedData::Player VmpMediaPageSharedData::player() const {
  // Works on a copy and fills only the gaps, so a caller may replace a single function and keep
  // the rest. The fallbacks look the manager up when they are called, not when the table is built,
  // and m_player itself stays unchanged.
  Player p = m_player;
  auto manager = [] { return VmpPlayManager::sharedInstance(); };
  if (!p.playMediaWithMediaId) p.playMediaWithMediaId = [=](const std::string& id) { manager()->playMediaWithMediaId(id); };
  if (!p.playMediaWithMediaProfile)
    p.playMediaWithMediaProfile = [=](auto profile, auto list, auto episode, std::string message) {
      manager()->playMediaWithMediaProfile(std::move(profile), std::move(list), std::move(episode), std::move(message));
    };
  if (!p.playVideoWithMediaProfile)
    p.playVideoWithMediaProfile = [=](auto profile, auto video, std::vector<Video> list, std::string message) {
      manager()->playVideoWithMediaProfile(std::move(profile), std::move(video), std::move(list), std::move(message));
    };
  if (!p.videoList) p.videoList = [=](std::vector<Video> list) { manager()->videoList(std::move(list)); };
  if (!p.isPlaying) p.isPlaying = [=] { return manager()->isPlaying(); };
  if (!p.pausePlay) p.pausePlay = [=] { manager()->pausePlay(); };
  if (!p.resumePlay) p.resumePlay = [=] { manager()->resumePlay(); };
  if (!p.quitPlay) p.quitPlay = [=] { manager()->quitPlay(); };
  return p;
}

VmpMediaPageSharedData::Favourites VmpMediaPageSharedData::favourites() const {
  Favourites f = m_favourites;
  if (!f.isFavourite)
    f.isFavourite = [](const std::string& mid) {
      // The manager's update call doubles as the lookup here: its result is taken as whether the
      // media is a favourite.
      return VmpCollectManager::sharedInstance()->updateCollectWithMidIsNew(mid, false, std::nullopt);
    };
  if (!f.add) f.add = [](const VMCollectItemDataBaseEntity& row) { VmpCollectManager::sharedInstance()->addCollect(row); };
  if (!f.remove) f.remove = [](const std::string& mid) { VmpCollectManager::sharedInstance()->deleteCollect(mid); };
  return f;
}

// ---- opening and closing ----

std::int32_t VmpMediaPageSharedData::parsePlayTemplate(const std::optional<std::string>& word) {
  // A missing word compares unequal to all of these, so it ends as a short video, like an unknown
  // word.
  if (word == "media" || word == "mplay") return kMedia;
  if (word == "vtopic") return kVideoTopic;
  return kShortVideo;
}

std::optional<std::string> VmpMediaPageSharedData::stringPlayTemplate(std::int32_t playTemplate) {
  // This is not a full inverse of parsePlayTemplate: "media" and "mplay" both parse to kMedia, and
  // kMedia gives no word back.
  if (playTemplate == kShortVideo) return "vplay";
  if (playTemplate == kVideoTopic) return "vtopic";
  return std::nullopt;
}

bool VmpMediaPageSharedData::isTypeValid(const std::string& word) {
  static const char* const kWords[] = {"media", "mplay", "video", "vplay", "vtopic", "lplay", "web"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return word == w; });
}

bool VmpMediaPageSharedData::isContentValid(const std::string& mtype, const std::string& mid, const std::string& title,
                                            const std::string& url) {
  // A web page needs only its address. The other known types need only an id, while "lplay" needs
  // an id and a title: "vplay" with id "5" passes without a title, "lplay" with id "5" does not.
  // An empty id falls through to the last line and fails there.
  if (mtype == "web") return !url.empty();
  if (mtype != "lplay" && !mid.empty()) return isTypeValid(mtype);
  return !mid.empty() && !title.empty();
}

void VmpMediaPageSharedData::setShowInfoWithTemplate(const std::string& templateWord, const std::string& name,
                                                     const std::optional<std::string>& releaseData,
                                                     const std::optional<std::string>& vv) {
  // Fills in what can be shown before an answer arrives. The release date and the view count have
  // a place only in the video form; a media keeps just the name.
  if (parsePlayTemplate(templateWord) != kMedia) {
    auto info = std::make_shared<VmpEntityVideoBaseInfo>();
    info->name = name;
    info->releaseData = releaseData;
    info->vv = vv;
    m_showVideoInfo = std::move(info);
  } else {
    auto profile = std::make_shared<VmpPlayableMediaProfile>();
    // This is the base type, not VmpEntityMediaProfile, so mediaProfile() still returns null and
    // startPlayMedia does not take the placeholder for a loaded profile.
    profile->name = name;
    m_playableMediaProfile = std::move(profile);
  }
}

void VmpMediaPageSharedData::clear() {
  // Set first, so that play methods which check it do nothing if they are reached while the rest
  // is being torn down.
  m_isQuit = true;
  m_channelId.reset();
  m_messageId.reset();
  m_episodeIndex = -1;
  m_currentPlayEpisodeId.reset();
  m_currentPlayVideoInfo.reset();
  m_mediaAdvance.reset();
  m_showVideoInfo.reset();
  m_videoProfile.reset();
  m_videoTopic.reset();
  m_playableMediaProfile.reset();
  // From here on the onFetch methods return at once, so an answer cannot put data back into the
  // emptied model.
  m_isSendRequest = false;
  m_isLoadingMediaProfile = false;
  m_mediaRelates.reset();
  m_isLoadingMediaRelates = false;
  m_videoRelates.reset();
  m_isLoadingVideoRelates = false;
  m_mediaEpisodes.reset();
  m_isLoadingMediaEpisodes = false;
  VmpMediaPageNetworkUtility::sharedInstance().clear();
  player().quitPlay();
  // The delegates are told after the data is gone and the player has been asked to quit, so they
  // find the model already empty.
  clearAllDelegates();
  // Dropping the old handler expires the weak pointers held by earlier request blocks. Resetting
  // m_isSendRequest is not enough for this: the next page sets it again, and an old answer would
  // then be taken for one of its own.
  m_requestHander = std::make_shared<VmpMediaPageRequestHandler>();
  m_siteInfo.reset();
  VmpMediaPageClearDownloadChoice();
}

void VmpMediaPageSharedData::addClearDelegate(const std::shared_ptr<VmpMediaPageClearWhenQuitDelegate>& d) {
  // The page is left out because clearAllDelegates tells it separately, before the others. A
  // delegate added twice is kept twice and told twice.
  if (!d || d == m_mediaPage.lock()) return;
  m_clearDelegates.push_back(d);
  // The raw pointers run parallel to the weak ones, with the same index for the same delegate.
  // They let a delegate be removed from its own destructor, when its weak pointer can no longer be
  // locked.
  m_clearDelegateIds.push_back(d.get());
}

void VmpMediaPageSharedData::removeClearDelegate(const VmpMediaPageClearWhenQuitDelegate* d) {
  // Runs from the back, so an erase moves only entries already visited. Removing x from x, y, x
  // erases index 2, passes 1, erases 0 and leaves y. Both lists must lose the same index.
  for (std::size_t i = m_clearDelegateIds.size(); i-- > 0;) {
    if (m_clearDelegateIds[i] != d) continue;
    m_clearDelegateIds.erase(m_clearDelegateIds.begin() + static_cast<std::ptrdiff_t>(i));
    m_clearDelegates.erase(m_clearDelegates.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void VmpMediaPageSharedData::clearAllDelegates() {
  if (auto page = m_mediaPage.lock()) page->clearWhenQuitPlay();
  m_mediaPage.reset();
  // A delegate may register or leave while it is told.
  auto delegates = std::move(m_clearDelegates);
  // A moved-from vector has no promised content, so it is emptied explicitly. A delegate that
  // registers during the round lands in this list and is not told now; one that leaves during the
  // round is still told while it lives.
  m_clearDelegates.clear();
  m_clearDelegateIds.clear();
  for (const auto& weak : delegates)
    if (auto d = weak.lock()) d->clearWhenQuitPlay();
}

// ---- loading ----

void VmpMediaPageSharedData::issue(bool& loading, const std::string& id, Send send,
                                   void (VmpMediaPageRequestHandler::*forward)(const VMDisToUIDelegateEntity&)) {
  // One request per loading flag: while the first is in flight, a further call sends nothing. The
  // flag is released by the matching onFetch method or by clear().
  if (loading) return;
  m_isSendRequest = true;
  // Set before sending, so that a further call during the send is already held back.
  loading = true;
  (VmpMediaPageNetworkUtility::sharedInstance().*send)(
      id, [handler = std::weak_ptr(m_requestHander), forward](const VMDisToUIDelegateEntity& r) {
        // The handler was captured when the request went out. If clear() has replaced it since,
        // the lock fails and the answer is dropped.
        if (auto h = handler.lock()) ((*h).*forward)(r);
      });
}

void VmpMediaPageSharedData::requestMediaProfile(const std::string& mid) {
  // Kept for startPlayMedia, which plays by this id alone while no full profile is there.
  m_mediaId = mid;
  issue(m_isLoadingMediaProfile, mid, &VmpMediaPageNetworkUtility::requestMediaProfile,
        &VmpMediaPageRequestHandler::onFetchMediaProfileCompleted);
}
void VmpMediaPageSharedData::requestMediaEpisodes(const std::string& mid) {
  issue(m_isLoadingMediaEpisodes, mid, &VmpMediaPageNetworkUtility::requestMediaEpisodes,
        &VmpMediaPageRequestHandler::onFetchMediaEpisodesCompleted);
}
void VmpMediaPageSharedData::requestMediaRelates(const std::string& mid) {
  issue(m_isLoadingMediaRelates, mid, &VmpMediaPageNetworkUtility::requestMediaRelate,
        &VmpMediaPageRequestHandler::onFetchMediaRelatesCompleted);
}
void VmpMediaPageSharedData::requestVideoRelates(const std::string& vid) {
  issue(m_isLoadingVideoRelates, vid, &VmpMediaPageNetworkUtility::requestVideoReleta,
        &VmpMediaPageRequestHandler::onFetchVideoRelatesCompleted);
}

void VmpMediaPageSharedData::postResult(const char* name, const VMDisToUIDelegateEntity& r) {
  // The result is wrapped in an object because a notification carries one; observers unwrap it
  // with VmpMediaPageResult::of. Callers store their data first, so an observer can read the model
  // as well as the result.
  VmpAppStores::center().post(name, pfd::Value(std::static_pointer_cast<pfd::Object>(
                                        std::make_shared<VmpMediaPageResult>(r))));
}

void VmpMediaPageSharedData::onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity& r) {
  if (!m_isSendRequest) return;
  // Released before the notification goes out, so an observer that wants to retry can send a new
  // request from its callback.
  m_isLoadingMediaProfile = false;
  // A failed answer or an object of another type both give null, which also replaces the
  // placeholder profile. The result is posted even then, since observers learn of the failure from
  // it.
  auto profile = r.returnType == 0 ? std::dynamic_pointer_cast<VmpEntityMediaProfile>(r.returnObj) : nullptr;
  m_playableMediaProfile = profile;
  // A channel id in the answer wins; the one the page holds only fills the gap.
  if (profile && !profile->channelId) profile->channelId = m_channelId;
  postResult(N::kRequestMediaProfile, r);
  if (profile) VmpAppStores::center().post(N::kFavoriteAvaliable);
}

void VmpMediaPageSharedData::onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity& r) {
  if (!m_isSendRequest) return;
  m_isLoadingMediaEpisodes = false;
  // On failure an earlier list is dropped as well, so the index and count methods then report
  // nothing for episodes and trailers.
  m_mediaEpisodes = r.returnType == 0 ? std::dynamic_pointer_cast<VmpEntityMediaEpisodes>(r.returnObj) : nullptr;
  postResult(N::kRequestMediaEpisode, r);
  if (m_mediaEpisodes) VmpAppStores::center().post(N::kShareAvaliable);
}

void VmpMediaPageSharedData::onFetchMediaRelatesCompleted(const VMDisToUIDelegateEntity& r) {
  if (!m_isSendRequest) return;
  m_isLoadingMediaRelates = false;
  m_mediaRelates = r.returnType == 0 ? std::dynamic_pointer_cast<VmpEntityMediaRelate>(r.returnObj) : nullptr;
  postResult(N::kRequestMediaRelates, r);
}

void VmpMediaPageSharedData::onFetchVideoRelatesCompleted(const VMDisToUIDelegateEntity& r) {
  if (!m_isSendRequest) return;
  m_isLoadingVideoRelates = false;
  m_videoRelates = r.returnType == 0 ? std::dynamic_pointer_cast<VmpEntityVideoRelates>(r.returnObj) : nullptr;
  // The player gets its new list before the observers are told. After a failure it gets an empty
  // one, so it does not go on with the old related videos.
  player().videoList(m_videoRelates ? videosOf(m_videoRelates->videos) : std::vector<Video>{});
  postResult(N::kRequestVideoRelates, r);
}

std::shared_ptr<VmpEntityMediaProfile> VmpMediaPageSharedData::mediaProfile() const {
  if (!m_playableMediaProfile) return nullptr;
  const auto& profile = *m_playableMediaProfile;
  // Tests for the exact type: a plain playable profile, or one of a further derived type, gives
  // null. This test is what allows the static cast below.
  if (typeid(profile) != typeid(VmpEntityMediaProfile)) return nullptr;
  return std::static_pointer_cast<VmpEntityMediaProfile>(m_playableMediaProfile);
}

void VmpMediaPageSharedData::setVideoProfile(std::shared_ptr<VmpEntityVideoProfile> profile) {
  m_videoProfile = std::move(profile);
  // As with the media profile, the page's channel id is used only where the video brings none.
  if (m_videoProfile && !m_videoProfile->channelId) m_videoProfile->channelId = m_channelId;
}

std::int64_t VmpMediaPageSharedData::indexWithEpisodeId(const std::string& episodeId) const {
  // The result -1 stands both for a list that is not loaded and for an id that is not in it.
  if (!m_mediaEpisodes) return -1;
  return lastIndex(m_mediaEpisodes->episodes, episodeId, [](const VmpMediaEpisodeEntity& e) { return text(e.episodeId); });
}
std::int64_t VmpMediaPageSharedData::indexWithMediaPrev(const std::string& videoId) const {
  if (!m_mediaEpisodes) return -1;
  return lastIndex(m_mediaEpisodes->prevues, videoId, [](const VmpEntityVideoBaseInfo& v) { return text(v.videoId); });
}
std::int64_t VmpMediaPageSharedData::indexWithMediaAdvance(const std::string& videoId) const {
  if (!m_mediaAdvance) return -1;
  return lastIndex(m_mediaAdvance->videos, videoId, [](const VmpEntityVideoBaseInfo& v) { return text(v.videoId); });
}
std::int64_t VmpMediaPageSharedData::indexWithVideoId(const std::string& videoId) const {
  if (!m_videoRelates) return -1;
  return lastIndex(m_videoRelates->videos, videoId, [](const VmpEntityVideoBaseInfo& v) { return text(v.videoId); });
}

std::size_t VmpMediaPageSharedData::countOfType(std::int32_t type) const {
  // The types share lists holders: episodes and trailers both come from m_mediaEpisodes,
  // highlights from m_mediaAdvance. checkInfoWithIndex uses this count as the upper bound of an
  // index.
  switch (type) {
  case Info::kShortVideo:
    return m_videoRelates ? count(m_videoRelates->videos) : 0;
  case Info::kTopicItem:
    return m_videoTopic ? count(m_videoTopic->videos) : 0;
  case Info::kEpisode:
    return m_mediaEpisodes ? count(m_mediaEpisodes->episodes) : 0;
  case Info::kTrailer:
    return m_mediaEpisodes ? count(m_mediaEpisodes->prevues) : 0;
  case Info::kHighlight:
    return m_mediaAdvance ? count(m_mediaAdvance->videos) : 0;
  default:
    return 0;
  }
}

VmpPlayerEpisodeModel::PlayingEntry VmpMediaPageSharedData::playingEntry() const {
  if (!m_currentPlayVideoInfo) return {};
  return {m_currentPlayVideoInfo->type(), static_cast<long>(m_currentPlayVideoInfo->currentPlayIndex())};
}

long VmpMediaPageSharedData::currentPlayIndex() const {
  // Only an episode's index is given out. While the trailer at index 2 plays this returns -1,
  // whereas playingEntry() returns the type together with 2, so an episode list does not mark the
  // wrong entry.
  if (!m_currentPlayVideoInfo || m_currentPlayVideoInfo->type() != Info::kEpisode) return -1;
  return static_cast<long>(m_currentPlayVideoInfo->currentPlayIndex());
}

// ---- play ----

void VmpMediaPageSharedData::startPlay(std::int64_t index) {
  if (m_isQuit) return;
  // Observers hear whether there is something to play before the player is asked to start.
  VmpVideoNotificationCenter::sharedInstance().postPlayableNotification();
  switch (m_playTemplate) {
  case kShortVideo:
    startPlayVideo();
    break;
  case kMedia:
    startPlayMedia(index);
    break;
  case kVideoTopic:
    startPlayVideaTopic(index);
    break;
  default:
    break;
  }
}

void VmpMediaPageSharedData::changePlay(long index) {
  // A negative index is refused here, while startPlay passes it on and startPlayMedia reads it as
  // the pending episode.
  if (m_isQuit || index < 0) return;
  switch (m_playTemplate) {
  case kShortVideo:
    // The check stands before the record, so choosing the entry that already plays does not start
    // it again.
    if (isPlaying(Info::kShortVideo, index)) return;
    recordPlay(index, Info::kShortVideo);
    startPlayVideo();
    break;
  case kMedia:
    // The episode is recorded when the player reports it.
    if (!isPlaying(Info::kEpisode, index)) startPlayMedia(index);
    break;
  case kVideoTopic:
    if (isPlaying(Info::kTopicItem, index)) return;
    recordPlay(index, Info::kTopicItem);
    startPlayVideaTopic(index);
    break;
  default:
    break;
  }
}

void VmpMediaPageSharedData::startPlayMedia(std::int64_t episodeIndex) {
  // A negative index asks for the episode set by setEpisodeIndexWithString. That value serves one
  // start only: after "3" was set, startPlay(-1) takes index 2 and the next one finds -1. An
  // explicit index uses up the pending one too.
  if (episodeIndex < 0) episodeIndex = m_episodeIndex;
  m_episodeIndex = -1;
  auto episode = m_mediaEpisodes ? m_mediaEpisodes->getEpisodeWithEpisodeIndex(episodeIndex) : nullptr;
  auto profile = mediaProfile();
  // Without a full profile the player gets only the id, and the episode found above is not passed
  // on. If there is no id either, the call below goes out with a null profile.
  if (!profile && m_mediaId) {
    player().playMediaWithMediaId(*m_mediaId);
    return;
  }
  player().playMediaWithMediaProfile(profile, m_mediaEpisodes, episode, text(m_messageId));
}

void VmpMediaPageSharedData::startPlayVideo() {
  // Plays m_videoProfile, not an entry chosen by index, so the profile must be set beforehand. The
  // related videos go along only as the list.
  player().playVideoWithMediaProfile(nullptr, m_videoProfile,
                                     m_videoRelates ? videosOf(m_videoRelates->videos) : std::vector<Video>{},
                                     text(m_messageId));
}

void VmpMediaPageSharedData::startPlayVideaTopic(std::int64_t index) {
  // Stays null when the topic is not loaded or the index is outside its list; the player is called
  // all the same, with whatever list there is.
  std::shared_ptr<VmpEntityVideoProfile> profile;
  if (m_videoTopic) {
    if (auto item = at(m_videoTopic->videos, index)) {
      profile = profileOf(*item);
      profile->channelId = m_channelId;
    }
  }
  recordPlay(index, Info::kTopicItem);
  player().playVideoWithMediaProfile(nullptr, profile,
                                     m_videoTopic ? videosOf(m_videoTopic->videos) : std::vector<Video>{},
                                     text(m_messageId));
}

void VmpMediaPageSharedData::startPlayMediaAdvance(std::int64_t index) {
  // A highlight that already plays is left alone; startPlayMediaPrev makes no such check for
  // trailers.
  if (m_isQuit || isPlaying(Info::kHighlight, index)) return;
  recordPlay(index, Info::kHighlight);
  playVideoInMediaPlayPage(index, m_mediaAdvance ? videosOf(m_mediaAdvance->videos) : std::vector<Video>{});
}

void VmpMediaPageSharedData::startPlayMediaPrev(std::int64_t index) {
  if (m_isQuit) return;
  recordPlay(index, Info::kTrailer);
  playVideoInMediaPlayPage(index, m_mediaEpisodes ? videosOf(m_mediaEpisodes->prevues) : std::vector<Video>{});
}

void VmpMediaPageSharedData::playVideoInMediaPlayPage(std::int64_t index, const std::vector<Video>& videos) {
  // The index is checked against the same list that is passed to the player, and the entry is
  // tested separately because videosOf keeps null entries.
  if (videos.empty() || index < 0 || index >= static_cast<std::int64_t>(videos.size())) return;
  const auto& item = videos[static_cast<std::size_t>(index)];
  if (!item) return;
  // The media's profile goes along with the clip, unlike in startPlayVideo and
  // startPlayVideaTopic, where the first argument is null because no long media is involved.
  player().playVideoWithMediaProfile(mediaProfile(), profileOf(*item), videos, text(m_messageId));
}

void VmpMediaPageSharedData::playPrevuesVideo(const Video& trailer) {
  if (m_isQuit) return;
  auto item = trailer;
  // A null trailer stands for the first one of the loaded list; when there is none, nothing is
  // played.
  if (!item && m_mediaEpisodes) item = at(m_mediaEpisodes->prevues, 0);
  if (!item) return;
  player().playVideoWithMediaProfile(mediaProfile(), profileOf(*item),
                                     m_mediaEpisodes ? videosOf(m_mediaEpisodes->prevues) : std::vector<Video>{},
                                     text(m_messageId));
}

void VmpMediaPageSharedData::changePlayVideo(const Video& video) {
  if (m_isQuit || !video) return;
  // The video is looked up by id, since the caller's object need not be the one in the list. Here
  // the first match counts, where lastIndex takes the last.
  const auto firstIndex = [&](const std::optional<std::vector<std::shared_ptr<VmpEntityRelateVideo>>>& list) {
    if (list)
      for (std::size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] && (*list)[i]->videoId == video->videoId) return static_cast<std::int64_t>(i);
    return std::int64_t{-1};
  };
  if (m_playTemplate == kVideoTopic) {
    const auto i = m_videoTopic ? firstIndex(m_videoTopic->videos) : -1;
    if (i >= 0) startPlayVideaTopic(i);
  } else if (m_playTemplate == kMedia && m_currentPlayVideoInfo) {
    // Within a media page, the kind of entry now playing decides which list the video is sought
    // in. While an episode plays, the call does nothing.
    if (m_currentPlayVideoInfo->type() == Info::kHighlight) {
      const auto i = m_mediaAdvance ? firstIndex(m_mediaAdvance->videos) : -1;
      if (i >= 0) startPlayMediaAdvance(i);
    } else if (m_currentPlayVideoInfo->type() == Info::kTrailer) {
      playPrevuesVideo(video);
    }
  }
}

void VmpMediaPageSharedData::playMediaRelative(std::int64_t index) {
  // The entry is looked up when the block runs, not when it is queued. If clear() has run in
  // between, the list is gone and the page pointer is reset, so nothing is opened.
  platform::dispatch::main_queue()->async([index] {
    auto self = sharedInstance();
    auto item = self->m_mediaRelates ? at(self->m_mediaRelates->medias, index) : nullptr;
    auto page = self->m_mediaPage.lock();
    if (item && page) page->playMediaRelate(item);
  });
}

void VmpMediaPageSharedData::playVideoRelative(std::int64_t index) {
  platform::dispatch::main_queue()->async([index] {
    auto self = sharedInstance();
    std::shared_ptr<VmpEntityVideoBaseInfo> item;
    if (self->m_videoRelates) item = at(self->m_videoRelates->videos, index);
    auto page = self->m_mediaPage.lock();
    if (item && page) page->playVideoRelate(item);
  });
}

void VmpMediaPageSharedData::pausePlay() {
  auto p = player();
  // Remembers whether the pause came from here, so that resumePlay does not start a video that was
  // already paused before.
  m_needResumePlay = p.isPlaying();
  if (m_needResumePlay) p.pausePlay();
}

void VmpMediaPageSharedData::resumePlay() {
  if (m_needResumePlay) player().resumePlay();
}

void VmpMediaPageSharedData::updateCurrentPlayVideoInfo(std::int64_t index, std::int32_t type) {
  // An entry that is already current is skipped, so observers hear of a change only when there is
  // one.
  if (index < 0 || isPlaying(type, index)) return;
  m_currentPlayVideoInfo = std::make_shared<Info>(*this, index, type);
  VmpVideoNotificationCenter::sharedInstance().currentPlayVideoChanged(m_currentPlayVideoInfo);
}

void VmpMediaPageSharedData::setEpisodeIndexWithString(const std::optional<std::string>& number) {
  // The text counts from 1, the stored index from 0: "3" becomes 2. A missing or empty text, "0"
  // and text without a leading number all become -1, which means no pending episode.
  long long n = 0;
  if (number && !number->empty()) n = std::atoll(number->c_str());
  m_episodeIndex = n >= 1 ? n - 1 : -1;
}

// ---- favourites ----

bool VmpMediaPageSharedData::isFavariteAvailable() const { return m_playableMediaProfile && m_playTemplate == kMedia; }

bool VmpMediaPageSharedData::isFavariteWithMediaId(const std::string& mid) const {
  return !mid.empty() && favourites().isFavourite(mid);
}

void VmpMediaPageSharedData::updateFavarite() {
  if (!isFavariteAvailable()) return;
  // A favourite row without a media id could never be found again.
  const std::string mid = text(m_playableMediaProfile->mediaId);
  // The placeholder made by setShowInfoWithTemplate is given only a name, so a toggle before the
  // profile has loaded ends here.
  if (mid.empty()) return;
  auto store = favourites();
  std::string action;
  // The store decides the direction of the toggle, not a flag of the page, so a change made
  // elsewhere is respected.
  if (isFavariteWithMediaId(mid)) {
    store.remove(mid);
    action = "delete";
  } else {
    const auto& p = *m_playableMediaProfile;
    VMCollectItemDataBaseEntity row;
    row.mid = mid;
    row.mediaName = text(p.name);
    char now[64];
    // Seconds since 1970 as text with six decimals, so 1.5 would be stored as "1.500000".
    std::snprintf(now, sizeof now, "%f", platform::Clock::current()->wall_now().seconds_since_1970);
    row.createTime = now;
    row.isNew = false;
    // Only a long media can be a favourite here; its rows carry "mplay".
    row.mediaModel = "mplay";
    row.updateInfo = text(p.update);
    row.mediaType = text(p.channel);
    row.programType = text(p.channelId);
    row.picture = text(p.still);
    // Only the full profile knows this field; with a plain playable profile the row keeps its
    // default.
    if (auto full = mediaProfile()) row.isEnd = text(full->isend);
    store.add(row);
    action = "add";
  }
  // Posted after the store has been changed, so an observer that looks the media up again gets the
  // new state.
  VmpAppStores::center().post(N::kFavariteStateChanged, {}, {{"mid", pfd::Value(mid)}, {"action", pfd::Value(action)}});
}

// ---- the current-play info ----

VmpCurrentPlayVideoInfo::VmpCurrentPlayVideoInfo(const VmpMediaPageSharedData& model, std::int64_t index,
                                                 std::int32_t type) {
  // When the check fails, type and index keep their member defaults; the object still exists, so
  // its readers must allow for that.
  if (!checkInfoWithIndex(model, index, type)) return;
  m_type = type;
  m_currentPlayIndex = index;
}

bool VmpCurrentPlayVideoInfo::checkInfoWithIndex(const VmpMediaPageSharedData& model, std::int64_t index,
                                                 std::int32_t type) {
  // The range test relies on the type constants being numbered without a break from kShortVideo to
  // kHighlight.
  if (index < 0 || type < kShortVideo || type > kHighlight) return false;
  const std::int32_t wanted = type == kShortVideo  ? VmpMediaPageSharedData::kShortVideo
                              : type == kTopicItem ? VmpMediaPageSharedData::kVideoTopic
                                                   : VmpMediaPageSharedData::kMedia;
  // Episodes, trailers and highlights all belong to the media template, so a trailer is refused
  // while a topic is open. With 12 episodes loaded, the indices 0 to 11 pass the test below.
  if (model.playTemplate() != wanted) return false;
  return index < static_cast<std::int64_t>(model.countOfType(type));
}

// ---- the like ----

void VmpPraiseMedia::praiseLongVideo(bool isLongVideo, const std::string& videoId, std::function<void(bool)> callback) {
  auto login = VMLoginUtility::getLoginInfo();
  // A user who is not logged in can still send a like: user id and token go out empty, and the
  // device id is sent in either case.
  const bool in = login && login->isloginState;
  pf::Dictionary post;
  post["uid"] = pf::Value(in ? text(login->userid) : std::string());
  post["token"] = pf::Value(in ? text(login->sso_token) : std::string());
  post["fudid"] = pf::Value(VMUtility_UDID::udid());
  post["id"] = pf::Value(videoId);
  VmpNetworkInterface::sharedInstance()->asynRequestData(
      isLongVideo ? 41 : 42, pf::Dictionary{}, std::move(post), std::nullopt,
      [callback = std::move(callback)](const VMDisToUIDelegateEntity& r) {
        if (!callback) return;
        // The answer is reduced to a bool before the hop to the main queue, because r is only a
        // reference and may be gone when the queued block runs.
        const bool ok = r.returnType == 0;
        platform::dispatch::main_queue()->async([callback, ok] { callback(ok); });
      });
}
