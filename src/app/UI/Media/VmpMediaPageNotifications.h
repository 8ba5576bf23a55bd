#pragma once
// The names the media page and everything around it (its tabs, the player's
// panels, the in-app web page's plug-ins) post and observe on the default
// notification center, and the object that carries a request's result in
// them. Payloads:
//  - kCurrentPlayVideoChanged: object the new VmpCurrentPlayVideoInfo;
//  - kRequestMediaProfile / Episode / Relates, kRequestVideoRelates: object a
//    VmpMediaPageResult (the player posts kRequestMediaEpisode with none);
//  - kPlayable: object a bool, whether the page has something to play;
//  - kFavariteStateChanged: user info {"mid", "action": "add" | "delete"};
//  - the others: nothing.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "platform/Notification.h"
#include "platform/Object.h"

#include <memory>

namespace VmpMediaPageNotification {
inline constexpr const char* kCurrentPlayVideoChanged = "VmpCurrentPlayVideoChanged";
inline constexpr const char* kRequestMediaProfile = "vmpRequestMediaProfile";
inline constexpr const char* kRequestMediaEpisode = "vmpRequestMediaEpisode";
inline constexpr const char* kRequestMediaRelates = "vmpRequestMediaRelates";
inline constexpr const char* kRequestVideoRelates = "vmpRequestVideoRelates";
inline constexpr const char* kShareAvaliable = "vmpShareAvaliable";
inline constexpr const char* kFavoriteAvaliable = "vmpFavoriteAvaliable";
inline constexpr const char* kPlayable = "vmpPlayableNotification";
inline constexpr const char* kFavariteStateChanged = "vmpFavariteStateChanged";
inline constexpr const char* kOpenSiteInMediaPage = "vmpOpenSiteInMediaPage";
inline constexpr const char* kHideLoadingHud = "vmpHideLoadingHud";
inline constexpr const char* kRetryRequestDataByWebPlugin = "vmpRetryRequestDataByWebPlugin";
inline constexpr const char* kAddToDownloadList = "vmpAddToDownloadList";
inline constexpr const char* kDownloadCellInPlayerSeleted = "vmpDownloadCellInPlayerSeleted";
// Observed: the play tasks report the item that begins to play.
inline constexpr const char* kNewEpisodeBeginPlay = "newEpisodeBeginPlayNotification";
// The page's own names.
inline constexpr const char* kQuitMediaController = "QUITMEDIACONTRO";
inline constexpr const char* kCancelCollect = "CANCEL_COLLECT";
inline constexpr const char* kRemovePlayView = "removePlayView";
inline constexpr const char* kPlayerMediaEpisodesClicked = "kPlayerMediaEpisodesClicked";
} // namespace VmpMediaPageNotification

// A request's result as the object of a notification.
class VmpMediaPageResult : public platform::foundation::Object {
public:
  explicit VmpMediaPageResult(VMDisToUIDelegateEntity r) : result(std::move(r)) {}
  std::string class_name() const override { return "VmpMediaPageResult"; }
  // The result a notification carries, or nullptr (no object, another kind).
  static const VMDisToUIDelegateEntity* of(const platform::foundation::Notification& n);
  VMDisToUIDelegateEntity result;
};
