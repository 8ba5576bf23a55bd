#pragma once
// The one model of the media page shown now. Everyone who touches the media
// page goes through it: the screens that open the page (they call
// setShowInfoWithTemplate first), the page and its tabs, the download choice,
// the player's panels and the in-app web page's plug-ins. It holds what the
// page shows (profile, episodes with trailers, highlights, related media,
// short-video profile, related videos, topic, site), which item plays, the
// play template and the request state; it starts and switches play through
// the play manager and announces each change by the names of
// VmpMediaPageNotifications.h.
//
// Life: made once (isQuit YES) → start() by the page (isQuit NO) → clear()
// when the page quits (every field but mediaId and playTemplate reset, the
// requests cancelled, play quit, the page and the registered tabs told
// clearWhenQuitPlay). A completion of a request issued before clear() is
// dropped: each request holds the request handler of its time weakly, and
// clear() installs a new one.
//
// Main thread only; completions arrive on the main queue.

#include "app/UI/Media/VmpCurrentPlayVideoInfo.h"
#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMDisToUIDelegateEntity;
class VmpEntityMediaAdvance;
class VmpEntityMediaEpisodes;
class VmpEntityMediaProfile;
class VmpEntityMediaRelate;
class VmpEntityVideoBaseInfo;
class VmpEntityVideoProfile;
class VmpEntityVideoRelates;
class VmpEntityVideoTopic;
class VmpMediaEpisodeEntity;
class VmpPlayableMediaProfile;
class VmpSubscribeEntity;
class VmpMediaPageNetworkUtility;
struct VMCollectItemDataBaseEntity;

// Forwards request completions to the shared model; replaced on each clear.
class VmpMediaPageRequestHandler {
public:
  void onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchMediaRelatesCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchVideoRelatesCompleted(const VMDisToUIDelegateEntity& r);
};

class VmpMediaPageSharedData : public VmpPlayerEpisodeModel,
                               public std::enable_shared_from_this<VmpMediaPageSharedData> {
public:
  using Video = std::shared_ptr<VmpEntityVideoBaseInfo>;
  enum PlayTemplate : std::int32_t { kMedia = 0, kShortVideo = 1, kVideoTopic = 2 };

  // What the model asks of the play manager (default: the shared one).
  struct Player {
    std::function<void(const std::string& mediaId)> playMediaWithMediaId;
    std::function<void(std::shared_ptr<VmpEntityMediaProfile>, std::shared_ptr<VmpEntityMediaEpisodes>,
                       std::shared_ptr<VmpMediaEpisodeEntity>, std::string messageId)>
        playMediaWithMediaProfile;
    std::function<void(std::shared_ptr<VmpEntityMediaProfile>, std::shared_ptr<VmpEntityVideoProfile>,
                       std::vector<Video>, std::string messageId)>
        playVideoWithMediaProfile;
    std::function<void(std::vector<Video>)> videoList;
    std::function<bool()> isPlaying;
    std::function<void()> pausePlay, resumePlay, quitPlay;
  };
  // What the model asks of the favourites store (default: the shared one).
  struct Favourites {
    // Whether a favourite of `mid` exists (clears its new-episode mark).
    std::function<bool(const std::string& mid)> isFavourite;
    std::function<void(const VMCollectItemDataBaseEntity&)> add;
    std::function<void(const std::string& mid)> remove;
  };

  static std::shared_ptr<VmpMediaPageSharedData> sharedInstance();
  // Tests: empty members restore the defaults.
  void setPlayer(Player player);
  void setFavourites(Favourites favourites);

  // ---- opening and closing
  // The opener's first call: a play template 0 word stores a bare playable
  // profile with `name`; another word a video show info (name, release
  // date, play count). playTemplate itself is not changed.
  void setShowInfoWithTemplate(const std::string& templateWord, const std::string& name,
                               const std::optional<std::string>& releaseData, const std::optional<std::string>& vv);
  void setTemplate(const std::optional<std::string>& word) { m_playTemplate = parsePlayTemplate(word); }
  // "media", "mplay" 0; "vtopic" 2; anything else, or nothing, 1.
  static std::int32_t parsePlayTemplate(const std::optional<std::string>& word);
  // "vplay" for 1, "vtopic" for 2, nothing otherwise.
  static std::optional<std::string> stringPlayTemplate(std::int32_t playTemplate);
  static bool isTypeValid(const std::string& word);
  // Whether a linked item (type, id, title, url) can be opened.
  static bool isContentValid(const std::string& mtype, const std::string& mid, const std::string& title,
                             const std::string& url);

  void setMediaPage(std::weak_ptr<VmpMediaPageClearWhenQuitDelegate> page) { m_mediaPage = std::move(page); }
  std::shared_ptr<VmpMediaPageClearWhenQuitDelegate> mediaPage() const { return m_mediaPage.lock(); }
  void setChannelId(std::optional<std::string> id) { m_channelId = std::move(id); }
  void setMessageId(std::optional<std::string> id) { m_messageId = std::move(id); }
  void setMediaId(std::optional<std::string> id) { m_mediaId = std::move(id); }
  void start() { m_isQuit = false; }
  void clear();
  // Registered objects are told clearWhenQuitPlay on clear, in order (nil
  // and the page itself are ignored; held weakly).
  void addClearDelegate(const std::shared_ptr<VmpMediaPageClearWhenQuitDelegate>& d);
  // A page that is not the current one forgets only its own tabs.
  void removeClearDelegate(const VmpMediaPageClearWhenQuitDelegate* d);
  void clearAllDelegates();

  // ---- loading (each does nothing while its kind is in flight)
  void requestMediaProfile(const std::string& mid);
  void requestMediaEpisodes(const std::string& mid);
  void requestMediaRelates(const std::string& mid);
  void requestVideoRelates(const std::string& vid);
  void onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchMediaRelatesCompleted(const VMDisToUIDelegateEntity& r);
  void onFetchVideoRelatesCompleted(const VMDisToUIDelegateEntity& r);

  // The full profile once it has arrived, else nullptr.
  std::shared_ptr<VmpEntityMediaProfile> mediaProfile() const override;
  void setVideoProfile(std::shared_ptr<VmpEntityVideoProfile> profile);
  void setVideoTopic(std::shared_ptr<VmpEntityVideoTopic> topic) { m_videoTopic = std::move(topic); }
  void setMediaAdvance(std::shared_ptr<VmpEntityMediaAdvance> advance) { m_mediaAdvance = std::move(advance); }
  void setSiteInfo(std::shared_ptr<VmpSubscribeEntity> site) { m_siteInfo = std::move(site); }
  void setCurrentPlayEpisodeId(std::optional<std::string> id) { m_currentPlayEpisodeId = std::move(id); }
  // Last index with that id, -1 when none (or for an empty id).
  std::int64_t indexWithEpisodeId(const std::string& episodeId) const;
  std::int64_t indexWithMediaPrev(const std::string& videoId) const;
  std::int64_t indexWithMediaAdvance(const std::string& videoId) const;
  std::int64_t indexWithVideoId(const std::string& videoId) const;

  // ---- play
  void startPlay(std::int64_t index);
  // (Also the player's episode panel's entry.)
  void changePlay(long index) override;
  void startPlayMedia(std::int64_t episodeIndex);
  void startPlayVideo();
  void startPlayVideaTopic(std::int64_t index);
  void startPlayMediaAdvance(std::int64_t index) override;
  // The page's download choice (VmpDownloadUlitilies): the player's download
  // dialog chooses and starts downloads as the page's own choice does.
  VmpPlayerDownloadChoice* downloadChoice() const override;
  void startPlayMediaPrev(std::int64_t index) override;
  void playPrevuesVideo(const Video& trailer);
  void playVideoInMediaPlayPage(std::int64_t index, const std::vector<Video>& videos);
  void changePlayVideo(const Video& video);
  void playMediaRelative(std::int64_t index);
  void playVideoRelative(std::int64_t index);
  void pausePlay();
  void resumePlay();
  void updateCurrentPlayVideoInfo(std::int64_t index, std::int32_t type);
  // A 1-based number text: the pending start episode (index n-1), else -1.
  void setEpisodeIndexWithString(const std::optional<std::string>& number);
  void firstStartPlay(std::int64_t) {}

  // ---- favourites
  bool isFavariteAvailable() const;
  bool isFavariteWithMediaId(const std::string& mid) const;
  void updateFavarite();

  // ---- state
  bool isQuit() const { return m_isQuit; }
  bool isSendRequest() const { return m_isSendRequest; }
  bool needResumePlay() const { return m_needResumePlay; }
  bool isLoadingMediaProfile() const { return m_isLoadingMediaProfile; }
  bool isLoadingMediaEpisodes() const { return m_isLoadingMediaEpisodes; }
  bool isLoadingMediaRelates() const { return m_isLoadingMediaRelates; }
  bool isLoadingVideoRelates() const { return m_isLoadingVideoRelates; }
  std::int32_t playTemplate() const { return m_playTemplate; }
  const std::optional<std::string>& channelId() const { return m_channelId; }
  const std::optional<std::string>& messageId() const { return m_messageId; }
  const std::optional<std::string>& mediaId() const { return m_mediaId; }
  const std::shared_ptr<VmpCurrentPlayVideoInfo>& currentPlayVideoInfo() const { return m_currentPlayVideoInfo; }
  const std::shared_ptr<VmpSubscribeEntity>& siteInfo() const { return m_siteInfo; }
  std::int64_t episodeIndex() const { return m_episodeIndex; }
  const std::optional<std::string>& currentPlayEpisodeId() const { return m_currentPlayEpisodeId; }
  std::shared_ptr<VmpEntityMediaAdvance> mediaAdvance() const override { return m_mediaAdvance; }
  const std::shared_ptr<VmpPlayableMediaProfile>& playableMediaProfile() const { return m_playableMediaProfile; }
  const std::shared_ptr<VmpEntityMediaRelate>& mediaRelates() const { return m_mediaRelates; }
  const std::shared_ptr<VmpEntityVideoBaseInfo>& showVideoInfo() const { return m_showVideoInfo; }
  const std::shared_ptr<VmpEntityVideoProfile>& videoProfile() const { return m_videoProfile; }
  const std::shared_ptr<VmpEntityVideoTopic>& videoTopic() const { return m_videoTopic; }
  const std::shared_ptr<VmpEntityVideoRelates>& videoRelates() const { return m_videoRelates; }
  // The list of a play type (empty for an unknown type or a missing list).
  std::size_t countOfType(std::int32_t type) const;

  // VmpPlayerEpisodeModel: what the player's episode panel reads.
  std::shared_ptr<VmpEntityMediaEpisodes> mediaEpisodes() const override { return m_mediaEpisodes; }
  long currentPlayIndex() const override;
  PlayingEntry playingEntry() const override;

private:
  // Tests put the model back to its state at creation (testing/, a library
  // no program links).
  friend struct VmpMediaPageTestAccess;
  VmpMediaPageSharedData();
  void recordPlay(std::int64_t index, std::int32_t type) { updateCurrentPlayVideoInfo(index, type); }
  bool isPlaying(std::int32_t type, std::int64_t index) const {
    return m_currentPlayVideoInfo && m_currentPlayVideoInfo->isInPlayingWithType(type, index);
  }
  using Send = void (VmpMediaPageNetworkUtility::*)(const std::string&,
                                                     std::function<void(const VMDisToUIDelegateEntity&)>);
  void issue(bool& loading, const std::string& id, Send send,
             void (VmpMediaPageRequestHandler::*forward)(const VMDisToUIDelegateEntity&));
  void postResult(const char* name, const VMDisToUIDelegateEntity& r);
  Player player() const;
  Favourites favourites() const;

  Player m_player;
  Favourites m_favourites;
  std::vector<std::weak_ptr<VmpMediaPageClearWhenQuitDelegate>> m_clearDelegates;
  std::vector<const VmpMediaPageClearWhenQuitDelegate*> m_clearDelegateIds;
  bool m_isSendRequest = false;
  bool m_needResumePlay = false;
  std::shared_ptr<VmpMediaPageRequestHandler> m_requestHander;
  bool m_isQuit = true;
  bool m_isLoadingMediaProfile = false, m_isLoadingMediaEpisodes = false, m_isLoadingMediaRelates = false,
       m_isLoadingVideoRelates = false;
  std::int32_t m_playTemplate = kMedia;
  std::optional<std::string> m_channelId, m_messageId, m_mediaId, m_currentPlayEpisodeId;
  std::shared_ptr<VmpCurrentPlayVideoInfo> m_currentPlayVideoInfo;
  std::shared_ptr<VmpSubscribeEntity> m_siteInfo;
  std::int64_t m_episodeIndex = -1;
  std::shared_ptr<VmpEntityMediaEpisodes> m_mediaEpisodes;
  std::shared_ptr<VmpEntityMediaAdvance> m_mediaAdvance;
  std::weak_ptr<VmpMediaPageClearWhenQuitDelegate> m_mediaPage;
  std::shared_ptr<VmpPlayableMediaProfile> m_playableMediaProfile;
  std::shared_ptr<VmpEntityMediaRelate> m_mediaRelates;
  std::shared_ptr<VmpEntityVideoBaseInfo> m_showVideoInfo;
  std::shared_ptr<VmpEntityVideoProfile> m_videoProfile;
  std::shared_ptr<VmpEntityVideoTopic> m_videoTopic;
  std::shared_ptr<VmpEntityVideoRelates> m_videoRelates;
};

// The "like" request of the page's praise button: key 41 for a long video,
// 42 otherwise; the callback gets the outcome on the main queue.
class VmpPraiseMedia {
public:
  static void praiseLongVideo(bool isLongVideo, const std::string& videoId, std::function<void(bool)> callback);
};
