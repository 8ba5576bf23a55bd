/*
 * Translates "now playing" reports into an index and item type in the shared page model, and posts
 * two notifications about the page's state. A report enters at updateCurrentPlayVideo, which picks
 * the list to search from the kind of id and the page's template; the matching update method looks
 * up the index and hands it to record, the one place that writes it to the model. The two posting
 * methods are separate from that path and are called from outside this class.
 */
#include "app/UI/Media/VmpVideoNotificationCenter.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/Utility/VmpAppStores.h"

namespace pfd = platform::foundation;
namespace N = VmpMediaPageNotification;

VmpVideoNotificationCenter::VmpVideoNotificationCenter() {
  // The callback keeps a raw this, which stays valid because sharedInstance never deletes the
  // object.
  VmpAppStores::center().add_observer(std::weak_ptr<const void>(m_owner), N::kNewEpisodeBeginPlay,
                                      [this](const pfd::Notification& n) { updateCurrentPlayVideo(n); });
}

VmpVideoNotificationCenter& VmpVideoNotificationCenter::sharedInstance() {
  // Deliberately never freed, so the observer can't meet a destroyed object while the process
  // exits.
  static auto* s_center = new VmpVideoNotificationCenter();
  return *s_center;
}

void VmpVideoNotificationCenter::updateCurrentPlayVideo(const pfd::Notification& n) {
  auto model = VmpMediaPageSharedData::sharedInstance();
  const auto text = [&](const char* key) -> const std::string* {
    // A value that is not a string counts as missing, just like an absent key.
    auto it = n.user_info.find(key);
    return it == n.user_info.end() ? nullptr : it->second.if_string();
  };
  // A report carrying both ids is treated as a video report; "episodeId" is read only without a
  // "videoId".
  if (const auto* videoId = text("videoId")) {
    const auto t = model->playTemplate();
    if (t == VmpMediaPageSharedData::kVideoTopic) {
      updateCurrentVideoTopicWithVideoId(*videoId);
    } else if (t != VmpMediaPageSharedData::kMedia) {
      // Also the fallback for templates other than topic and media.
      updateCurrentShortVideoWithVideoId(*videoId);
    } else {
      // On a media page a video id may belong to the trailers or to the highlights, and the report
      // doesn't say which. The type already recorded in the model decides: a trailer keeps the
      // search in the trailers, anything else, or no info yet, searches the highlights.
      const auto& info = model->currentPlayVideoInfo();
      if (info && info->type() == VmpCurrentPlayVideoInfo::kTrailer)
        updateCurrentMediaPrevWithVideoId(*videoId);
      else
        updateCurrentMediaAdvanceWithVideoId(*videoId);
    }
  } else if (const auto* episodeId = text("episodeId")) {
    // Stored before the search, so the model has the new id even when the episode is not in its
    // list.
    model->setCurrentPlayEpisodeId(*episodeId);
    updateCurrentEpisodeWithEpisodeId(*episodeId);
  }
}

namespace {
void record(std::int64_t index, std::int32_t type) {
  // A negative index means the id was not found; the model then keeps its previous info. Index 0
  // is the first item and is recorded.
  if (index >= 0) VmpMediaPageSharedData::sharedInstance()->updateCurrentPlayVideoInfo(index, type);
}
} // namespace

void VmpVideoNotificationCenter::updateCurrentShortVideoWithVideoId(const std::string& videoId) {
  record(VmpMediaPageSharedData::sharedInstance()->indexWithVideoId(videoId), VmpCurrentPlayVideoInfo::kShortVideo);
}

void VmpVideoNotificationCenter::updateCurrentVideoTopicWithVideoId(const std::string& videoId) {
  const auto& topic = VmpMediaPageSharedData::sharedInstance()->videoTopic();
  if (topic) record(topic->indexWithVideoId(videoId), VmpCurrentPlayVideoInfo::kTopicItem);
}

void VmpVideoNotificationCenter::updateCurrentMediaPrevWithVideoId(const std::string& videoId) {
  record(VmpMediaPageSharedData::sharedInstance()->indexWithMediaPrev(videoId), VmpCurrentPlayVideoInfo::kTrailer);
}

void VmpVideoNotificationCenter::updateCurrentMediaAdvanceWithVideoId(const std::string& videoId) {
  record(VmpMediaPageSharedData::sharedInstance()->indexWithMediaAdvance(videoId),
         VmpCurrentPlayVideoInfo::kHighlight);
}

void VmpVideoNotificationCenter::updateCurrentEpisodeWithEpisodeId(const std::string& episodeId) {
  record(VmpMediaPageSharedData::sharedInstance()->indexWithEpisodeId(episodeId), VmpCurrentPlayVideoInfo::kEpisode);
}

void VmpVideoNotificationCenter::currentPlayVideoChanged(const std::shared_ptr<VmpCurrentPlayVideoInfo>& info) {
  if (!info) return;
  // The media page's web plug-in observes this name to tell the page which episode is current.
  VmpAppStores::center().post(N::kCurrentPlayVideoChanged,
                              pfd::Value(std::static_pointer_cast<pfd::Object>(info)));
}

void VmpVideoNotificationCenter::postPlayableNotification() {
  auto model = VmpMediaPageSharedData::sharedInstance();
  bool playable = false;
  switch (model->playTemplate()) {
  case VmpMediaPageSharedData::kShortVideo:
    playable = model->videoProfile() != nullptr;
    break;
  case VmpMediaPageSharedData::kVideoTopic:
    playable = model->videoTopic() && model->videoTopic()->videos && !model->videoTopic()->videos->empty();
    break;
  case VmpMediaPageSharedData::kMedia: {
    const auto list = model->mediaEpisodes();
    // Profile and episode list come from separate requests, so both must be present, and the list
    // must not be empty.
    playable = model->mediaProfile() && list && list->episodes && !list->episodes->empty();
    break;
  }
  default:
    break;
  }
  // Posted on every call, also with false, which is the answer for a template not handled above.
  VmpAppStores::center().post(N::kPlayable, pfd::Value(playable));
}
