/*
 * Holds the fixed table from request key to the classes and address of a request. The constructor
 * fills it once, first from an array of plain rows and then by single calls for the keys that need
 * a service or distribute class of their own. An entry keeps a host role and a path, and
 * getRequestBody joins them with the current host setting at each lookup. The instance mutex
 * guards only the creation and release of the shared table; lookups take no lock, which holds as
 * long as nothing writes after construction.
 */
#include "app/CommonService/VmpNetworkRequestMap.h"

#include "foundation/VmSettings.h"

#include <mutex>

namespace {

// Both live for the process: requests still running on the global queues
// while the process exits read the table after static destruction begins.
std::mutex& networkRequestMapInstanceMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<VmpNetworkRequestMap>& networkRequestMapInstanceSlot() {
  static auto* slot = new std::shared_ptr<VmpNetworkRequestMap>;
  return *slot;
}

// Shared by the plain rows and by the keys with their own service class; only keys 77 and 130 name
// another distribute class.
constexpr const char* kCommon = "VmpCommonDistribute";

} // namespace

std::shared_ptr<VmpNetworkRequestMap> VmpNetworkRequestMap::sharedInstance() {
  std::lock_guard lock(networkRequestMapInstanceMutex());
  auto& slot = networkRequestMapInstanceSlot();
  // The constructor fills the table while the mutex is held, so no other thread can get a
  // half-filled one.
  if (!slot) slot.reset(new VmpNetworkRequestMap());
  return slot;
}

void VmpNetworkRequestMap::releaseInstance() {
  std::lock_guard lock(networkRequestMapInstanceMutex());
  // Holders of the earlier pointer keep a valid table; the next sharedInstance call builds a new
  // one.
  networkRequestMapInstanceSlot().reset();
}

VmpNetworkRequestMap::VmpNetworkRequestMap() { loadRequestKeyAndObject(); }

// A new role needs a case here as well as an enumerator. Without it the role falls through to the
// empty name at the end, and hostForRole then asks the settings for a nameless entry.
const char* VmpNetworkRequestMap::settingForRole(VmpHostRole role) {
  switch (role) {
  case VmpHostRole::kNone:
    return "";
  case VmpHostRole::kConfig:
    return "api_config_host";
  case VmpHostRole::kMedia:
    return "api_media_host";
  case VmpHostRole::kVideo:
    return "api_video_host";
  case VmpHostRole::kSearch:
    return "api_search_host";
  case VmpHostRole::kSite:
    return "api_site_host";
  case VmpHostRole::kUser:
    return "api_user_host";
  case VmpHostRole::kLive:
    return "api_live_host";
  case VmpHostRole::kAggregate:
    return "api_aggregate_host";
  case VmpHostRole::kPush:
    return "api_push_host";
  case VmpHostRole::kHotApp:
    return "api_hotapp_host";
  case VmpHostRole::kAdConfig:
    return "api_adconfig_host";
  case VmpHostRole::kRating:
    return "api_rating_host";
  case VmpHostRole::kUpgrade:
    return "api_upgrade_host";
  case VmpHostRole::kAdNetwork:
    return "api_adnetwork_host";
  }
  return "";
}

std::string VmpNetworkRequestMap::hostForRole(VmpHostRole role) {
  // Returns early so that the settings are not asked for an empty name.
  if (role == VmpHostRole::kNone) return {};
  return VM::setting_string(settingForRole(role));
}

// Host and path are joined with nothing between them, so a path has to bring its own leading
// slash, and a port belongs in the host setting. For kNone the path is ignored and the result is
// empty.
std::string VmpNetworkRequestMap::urlFor(VmpHostRole role, const std::string& path) {
  if (role == VmpHostRole::kNone) return {};
  return "http://" + hostForRole(role) + path;
}

// Role and path are stored unjoined. A URL built here would fix the host at the time the table was
// filled, and settings loaded later would have no effect.
void VmpNetworkRequestMap::setMapObject(const std::string& distribute, const std::string& entity,
                                        VmpHostRole role, std::string path, uint64_t key,
                                        std::optional<std::string> service) {
  // A key registered again replaces its earlier entry.
  m_requestBodyDic[IntToString(key)] =
      Entry{distribute, entity, role, std::move(path), std::move(service)};
}

std::optional<VmpRequestBody> VmpNetworkRequestMap::getRequestBody(uint64_t key) const {
  // Goes through the same IntToString as the writer, since the map is keyed by decimal text: key
  // 13 is stored and found as "13". The map therefore sorts as text, with "100" before "13".
  auto it = m_requestBodyDic.find(IntToString(key));
  if (it == m_requestBodyDic.end()) return std::nullopt;
  const Entry& e = it->second;
  // The result is a copy, so it stays usable after releaseInstance, and it keeps the host that was
  // set at the moment of the call.
  return VmpRequestBody{e.distributeClass, e.entityClass, urlFor(e.role, e.path), e.serviceClass};
}

// The order of registration matters, because a later call for a key overwrites the earlier one.
// Code that adds a key must check both the rows and the single calls below them for the same
// number.
void VmpNetworkRequestMap::loadRequestKeyAndObject() {
  using R = VmpHostRole;
  // A row has no column for a service class. Its key is registered without one, and a request then
  // carries a service class only if the caller's overrides name it.
  const struct Row {
    uint64_t key;
    // A row with kNone has no address of its own, so its URL is empty and the caller has to supply
    // one with the request.
    R role;
    const char* path;
    // Only text at this point: a misspelled class name passes here and shows up when a request is
    // sent, as a logged fallback to VMEntityBase.
    const char* entity;
  } rows[] = {
      {1, R::kConfig, "/v5/config/init", "VMUseLocateEntity"},
      {3, R::kConfig, "/v7/config/homepage", "VMHomePageEntity"},
      {4, R::kMedia, "/v5/media/album", "VMHomePageEntity"},
      {5, R::kMedia, "/v5/media/topic", "VMMediaAlbumDetailListEntity"},
      {13, R::kMedia, "/v5/media/retrieval", "VMTemplateMediaPageAllListEntity"},
      {14, R::kMedia, "/v5/media/top", "VMTemplateMediaPageRankListEntity"},
      {15, R::kMedia, "/v5/media/recommend", "VMTemplateMediaPageRecomendListEntity"},
      {17, R::kMedia, "/v5/media/update", "VmpMediaUpdateInfoEntity"},
      {19, R::kVideo, "/v5/video/topic", "VMVideoAlbumDetailListEntity"},
      {24, R::kVideo, "/v5/video/retrieval", "VMTemplateVideoListEntity"},
      {27, R::kSearch, "/v5/search/media", "VMSeachResultMediaEntity"},
      {28, R::kSearch, "/v5/search/video", "VMSeachResultVideoEntity"},
      {29, R::kSearch, "/v5/search/suggestions", "VMSearchTapsEntity"},
      {30, R::kSearch, "/v5/search/hotword", "VmpSearchSuggestedWord"},
      {31, R::kSite, "/v5/site/recommend", "VmpSubscribeRequestEntity"},
      {32, R::kSite, "/v5/site/classlist", "VmpVideoSiteClassListDataEntity"},
      {33, R::kSite, "/v5/site/list", "VmpVideoSiteListEntity"},
      {34, R::kSite, "/v5/site/search", "VmpVideoSiteListEntity"},
      {35, R::kSite, "/v5/site/update", "VmpVideoSiteUpdateListEntity"},
      {36, R::kSite, "/v5/site/videolist", "VmpVideoSiteVideoListEntity"},
      {37, R::kSite, "/v5/site/subscribe", "VMEntityBase"},
      {38, R::kSite, "/v5/site/channel", "VmpVideoSiteSubChannelListEntity"},
      {39, R::kUser, "/v5/user/platform", "VmpPlatformsEntity"},
      {40, R::kUser, "/v5/user/login", "VmpLoginEntity"},
      {41, R::kUser, "/v5/user/likemedia", "VMEntityBase"},
      {42, R::kUser, "/v5/user/likevideo", "VMEntityBase"},
      {53, R::kUser, "/v5/user/feedback", "VMEntityBase"},
      {54, R::kHotApp, "/api/iphone/hotapp/", "VMHomePageHotEntity"},
      {58, R::kMedia, "/v5/media/filters", "VmpFilteEntity"},
      {59, R::kVideo, "/v5/video/filters", "VmpFilteEntity"},
      {60, R::kAggregate, "/v5/aggregate/filters", "VmpFilterAggregateEntity"},
      {61, R::kRating, "/tools/ios/Iphone_commit.json", "VmpMarkConfig"},
      {1, R::kConfig, "/v5/config/init", "VMUseLocateEntity"},
      {71, R::kConfig, "/v5/config/personal", "VMHomePageEntity"},
      {72, R::kConfig, "/v7/config/personal", "VmpPersonalEntity"},
      {73, R::kLive, "/v5/live/list", "VmpLiveListEntity"},
      {74, R::kLive, "/v5/live/epgdate", "VmpLiveWeekListEntity"},
      {75, R::kLive, "/v5/live/epg", "VmpLiveProgramListEntity"},
      {78, R::kPush, "/service/getlastmsg", "VMEntityMessages"},
      {79, R::kAggregate, "/v5/aggregate/profile", "VMEntityAggregateMediaDetails"},
      {80, R::kAggregate, "/v5/aggregate/episode", "VMEntityAggregateMediaEpisode"},
      {96, R::kNone, "", "VmpMusicListEntity"},
      // Not a web-API request: the music player's play list of a song, read
      // at the song's "absoluteUrl". Kept in the table (as 96 is) because
      // the interface drops keys the table lacks, and without it no song
      // of the music channel would ever play.
      {100, R::kNone, "", "playlistEntity"},
      {97, R::kMedia, "/v5/media/play", "VmpMediaDownloadInfoListEntity"},
      {98, R::kVideo, "/v5/video/play", "VmpMediaDownloadInfoListEntity"},
      {99, R::kLive, "/v5/live/play", "VmpLivePlayInfoListEntity"},
      {102, R::kConfig, "/v7/config/channel", "VMChannelListEntity"},
      {115, R::kVideo, "/v5/video/subtitle", "VmpTemplateVideoSubChannelListEntity"},
      {116, R::kVideo, "/v5/video/recommend", "VmpChannelBlockEntity"},
      {117, R::kVideo, "/v5/video/album", "VmpChannelBlockEntity"},
      {118, R::kVideo, "/v5/video/topics", "VMTemplateMediaPageSpecialListEntity"},
      {119, R::kVideo, "/v5/video/top", "VMTemplateVideoListEntity"},
      {120, R::kVideo, "/v5/video/subchannel", "VMTemplateVideoListEntity"},
      {13, R::kMedia, "/v5/media/retrieval", "VMTemplateVarietyListEntity"},
      {138, R::kMedia, "/v5/media/profile", "VmpEntityMediaProfile"},
      {139, R::kMedia, "/v5/media/episode", "VmpEntityMediaEpisodes"},
      {140, R::kVideo, "/v5/video/advance", "VmpEntityMediaAdvance"},
      {141, R::kMedia, "/v5/media/relate", "VmpEntityMediaRelate"},
      {142, R::kUser, "/v5/user/mediacomment", "VmpEntityComments"},
      {143, R::kUser, "/v5/user/videocomment", "VmpEntityComments"},
      {144, R::kVideo, "/v5/video/relate", "VmpEntityVideoRelates"},
      {145, R::kVideo, "/v5/video/profile", "VmpEntityVideoProfile"},
      {146, R::kMedia, "/v5/media/download", "VmpMediaDownloadInfoListEntity"},
      {147, R::kUser, "/v5/user/commentmedia", "VmpCommentMedia"},
      {148, R::kUser, "/v5/user/commentvideo", "VmpCommentMedia"},
      {149, R::kVideo, "/v5/video/topic", "VmpEntityVideoTopic"},
      {150, R::kSite, "/v5/site/mvsites", "VmpEntityMediaSiteList"},
      {30, R::kSearch, "/v5/search/hotword", "VmpSearchSuggestedWord"},
  };
  // Rows are applied from top to bottom, so the last one wins. Key 13 is listed twice: it first
  // gets VMTemplateMediaPageAllListEntity and ends with VMTemplateVarietyListEntity. Keys 1 and 30
  // are also listed twice, but with equal contents, so their order makes no difference.
  for (const auto& row : rows)
    setMapObject(kCommon, row.entity, row.role, row.path, row.key);

  // Keys with a service class of their own.
  setMapObject(kCommon, "VmpAdConfigFile", R::kAdConfig, "/interface/config", 62,
               "VMNetworkServiceAdvt");
  // With no role and no path the URL is empty, so these requests depend on an address from the
  // caller. Keys 63 to 68 and 70 share this registration.
  setMapObject(kCommon, "VmpAdPlacementList", R::kNone, "", 63, "VMNetworkServiceAdvtDeliver");
  // Both bounds are included, which makes five keys, 64 to 68.
  for (uint64_t key = 64; key <= 68; ++key) {
    setMapObject(kCommon, "VmpAdPlacementList", R::kNone, "", key, "VMNetworkServiceAdvtDeliver");
  }
  // Key 69 lies inside the run of placement keys but differs from them: it has a host role and a
  // path, another entity class and another service, so the loop cannot be extended over it.
  setMapObject(kCommon, "VmpAdTBAliMMData", R::kAdNetwork, "/api/data", 69, "VMNetworkServiceAdvt");
  setMapObject(kCommon, "VmpAdPlacementList", R::kNone, "", 70, "VMNetworkServiceAdvtDeliver");
  setMapObject(kCommon, "VmpAppVerifyInfo", R::kConfig, "/v5/config/quillmoor", 136,
               "VmpNetworkServiceAudit");

  // Keys whose distribute class builds its own request and picks its service.
  setMapObject("VMLogUploadDistribute", "VMCheckUBLogUploadResult", R::kUpgrade, "/app/config/",
               77);
  // The path already ends with the question mark that opens a query, so whatever is appended to
  // this URL must not begin with a second one.
  setMapObject("VMUpGradeDistribute", "VMUpGradeEntity", R::kUpgrade, "/update/check_ios.php?",
               130);
}
