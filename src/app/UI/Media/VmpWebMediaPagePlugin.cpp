/*
 * Connects a media page's web content with the shared page model: commands from the page arrive in
 * execute, and news for the page leaves through sendSuccess or evaluate. Data requests take two
 * routes. Some go through the model and are parked in m_requestDic until a notification brings the
 * reply to answerPending; others go straight to the network with a callback that answers.
 * pluginInitialize must run before notifications can reach the object, and updates of the current
 * episode wait until the page has called webFirstPlayIndex.
 */
#include "app/UI/Media/VmpWebMediaPagePlugin.h"

#include "app/CommonService/Database/VmpSubscribeDBManager.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaSiteList.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpSubscribeEntity.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VmpWebImageCacheManager.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Timer.h"

namespace pfd = platform::foundation;
namespace N = VmpMediaPageNotification;
using Info = VmpCurrentPlayVideoInfo;

namespace {

std::shared_ptr<VmpMediaPageSharedData> web_media_page_plugin_model() {
  return VmpMediaPageSharedData::sharedInstance();
}
const VmpWebPluginUtilities& util() { return VmpWebPluginUtilities::sharedInstance(); }

// The text form of a value under `key`; "" for a missing dictionary or key.
std::string valueForKey(const std::string& key, const pfd::Dictionary* dic) {
  if (!dic || key.empty()) return {};
  auto it = dic->find(key);
  if (it == dic->end()) return {};
  if (const auto* s = it->second.if_string()) return *s;
  return it->second.to_string();
}

// Absent fields become empty strings, so the subscription record has no unset text.
VmpSubscribeRecord recordOf(const VmpSubscribeEntity& s) {
  VmpSubscribeRecord r;
  r.sid = s.sid.value_or("");
  r.name = s.name.value_or("");
  r.icon = s.icon.value_or("");
  r.background1 = s.background1.value_or("");
  r.background2 = s.background2.value_or("");
  r.aword = s.aword.value_or("");
  r.subscribe_num = s.subscribe_num.value_or("");
  r.create_time = s.create_time.value_or("");
  r.update_time = s.update_time.value_or("");
  return r;
}

} // namespace

void VmpWebPluginBridge::registerStandardPlugins() {
  // A function-local static runs its initialiser once, even with concurrent callers, so repeated
  // calls don't register the plug-ins again.
  static const bool s_done = [] {
    registerPlugin("VmpWebNetworkInterfacePlugin", [] { return std::make_shared<VmpWebNetworkInterfacePlugin>(); });
    registerPlugin("VmpWebMediaPagePlugin", [] { return std::make_shared<VmpWebMediaPagePlugin>(); });
    registerPlugin("VmpWebImageCacheManager", [] { return std::make_shared<VmpWebImageCacheManager>(); });
    return true;
  }();
  (void)s_done;
}

// Observers are filed under m_owner, so this one call removes them all. The callbacks also hold
// the plug-in weakly and do nothing once it is gone.
VmpWebMediaPagePlugin::~VmpWebMediaPagePlugin() { VmpAppStores::center().remove_observer(m_owner.get()); }

// Puts the state back to that of a fresh page. Observing starts here and not in a constructor
// because shared_from_this needs an existing shared owner.
void VmpWebMediaPagePlugin::pluginInitialize() {
  m_requestDic.clear();
  m_isFirstNotifyUpdatePlay = true;
  m_isWattingNotifySend = m_hasNotifyNeedSend = false;
  observe();
}

void VmpWebMediaPagePlugin::dispose() {
  VmpAppStores::center().remove_observer(m_owner.get());
  // Requests still open are forgotten; a reply that comes later finds no entry and is not sent to
  // the page.
  m_requestDic.clear();
}

void VmpWebMediaPagePlugin::observe() {
  auto& center = VmpAppStores::center();
  const std::weak_ptr<const void> owner = m_owner;
  std::weak_ptr<VmpWebMediaPagePlugin> weak = std::static_pointer_cast<VmpWebMediaPagePlugin>(shared_from_this());
  center.add_observer(owner, kScoreOperationSucceed, [weak](const pfd::Notification& n) {
    if (auto s = weak.lock()) s->onComment(n);
  });
  // These are the replies to the four requests that webRequestData sends through the model.
  for (const char* name : {N::kRequestVideoRelates, N::kRequestMediaProfile, N::kRequestMediaEpisode,
                           N::kRequestMediaRelates}) {
    center.add_observer(owner, name, [weak](const pfd::Notification& n) {
      if (auto s = weak.lock()) s->answerPending(n);
    });
  }
  center.add_observer(owner, N::kCurrentPlayVideoChanged, [weak](const pfd::Notification&) {
    // Changes before webFirstPlayIndex are dropped, not queued; that call reports the current
    // state itself.
    if (auto s = weak.lock(); s && !s->m_isFirstNotifyUpdatePlay) s->updateCurrentEpisode();
  });
  center.add_observer(owner, N::kRetryRequestDataByWebPlugin, [weak](const pfd::Notification&) {
    if (auto s = weak.lock()) s->evaluate("app.retryRequestData()");
  });
}

bool VmpWebMediaPagePlugin::execute(const VmpWebCommand& c) {
  if (c.action == "webFetchData" || c.action == "webRequestData")
    webRequestData(c);
  else if (c.action == "webChangePlay")
    webChangePlay(c);
  else if (c.action == "webPlayRelative")
    webPlayRelative(c);
  else if (c.action == "webOpenSite")
    webOpenSite(c);
  else if (c.action == "webSubscribeSite")
    webSubscribeSite(c);
  else if (c.action == "webGetSite")
    webGetSite(c);
  else if (c.action == "webFirstPlayIndex")
    webFirstPlayIndex();
  else
    return false;
  // True says that the action is known. A handler may still have ignored the command because of
  // its arguments, without answering the page.
  return true;
}

void VmpWebMediaPagePlugin::webRequestData(const VmpWebCommand& command) {
  const pfd::Dictionary* arg = nullptr;
  std::uint64_t key = 0;
  if (!checkArgument(command, arg, key)) return;
  const auto id = util().stringValueForKey("id", arg);
  const std::string text = id.value_or("");
  std::weak_ptr<VmpWebMediaPagePlugin> weak = std::static_pointer_cast<VmpWebMediaPagePlugin>(shared_from_this());
  // Argument and callback id are copied, since the replies come after the command reference has
  // ended.
  const pfd::Dictionary argument = *arg;
  const std::string callbackId = command.callbackId;
  auto& utility = VmpMediaPageNetworkUtility::sharedInstance();
  switch (key) {
  case 138:
  case 139:
  case 141:
  case 144: {
    // Key 144 needs only a present id, which may be empty; the other three need a non-empty one.
    // So id "" passes for 144 and is ignored for 138.
    if (key == 144 ? !id : text.empty()) return;
    // Entered before the request starts, so that even an immediate reply finds it. There is one
    // slot for each key: a second 138 request before the first reply replaces the first, and only
    // the later callback is answered.
    m_requestDic[key] = {argument, callbackId};
    auto m = web_media_page_plugin_model();
    if (key == 138) m->requestMediaProfile(text);
    if (key == 139) m->requestMediaEpisodes(text);
    if (key == 141) m->requestMediaRelates(text);
    if (key == 144) m->requestVideoRelates(text);
    return;
  }
  case 145:
    if (!id) return;
    utility.requestVideoProfile(text, [weak, argument, callbackId](const VMDisToUIDelegateEntity& r) {
      auto self = weak.lock();
      if (!self) return;
      // A reply without a profile leaves the model's present one in place and does not announce
      // sharing.
      if (auto profile = std::dynamic_pointer_cast<VmpEntityVideoProfile>(r.returnObj)) {
        web_media_page_plugin_model()->setVideoProfile(profile);
        VmpAppStores::center().post(N::kShareAvaliable);
      }
      // The page gets its answer before playback starts. Both this and startPlay happen for failed
      // replies too, so the page is not left waiting.
      self->sendSuccess(callbackId, answerOf(argument, r));
      VmpAppStores::center().post(N::kHideLoadingHud);
      web_media_page_plugin_model()->startPlay(-1);
    });
    return;
  case 140:
    if (text.empty()) return;
    utility.requestMediaAdvance(text, [weak, argument, callbackId](const VMDisToUIDelegateEntity& r) {
      auto self = weak.lock();
      if (!self) return;
      // Unlike the video profile above, a failed reply clears the stored value: a returnType other
      // than 0 stores nullptr.
      web_media_page_plugin_model()->setMediaAdvance(
          r.returnType == 0 ? std::dynamic_pointer_cast<VmpEntityMediaAdvance>(r.returnObj)
                            : nullptr);
      self->sendSuccess(callbackId, answerOf(argument, r));
    });
    return;
  case 142:
  case 143: {
    const auto page = util().intergerValueForKey("page", arg);
    // Page 0 is accepted; a negative page ends the command without an answer.
    if (text.empty() || page < 0) return;
    auto done = [weak, argument, callbackId](const VMDisToUIDelegateEntity& r) {
      if (auto self = weak.lock()) self->sendSuccess(callbackId, answerOf(argument, r));
    };
    if (key == 142)
      utility.requestMediaComments(text, page, 20, done);
    else
      utility.requestVideoComments(text, page, 20, done);
    return;
  }
  default:
    return;
  }
}

void VmpWebMediaPagePlugin::answerPending(const pfd::Notification& n) {
  const auto* reply = VmpMediaPageResult::of(n);
  // Without a media profile, playback is started right here. With one, it waits for the episode
  // reply, handled at the end of this method.
  if (n.name == N::kRequestMediaProfile) {
    VmpAppStores::center().post(N::kHideLoadingHud);
    if (!web_media_page_plugin_model()->mediaProfile())
      web_media_page_plugin_model()->startPlay(-1);
  }
  if (reply) {
    // Matched by the reply's data type, the same number that webRequestData used as key. No entry
    // means the page did not ask, or was already answered.
    auto it = m_requestDic.find(reply->dataType);
    if (it != m_requestDic.end()) {
      const Pending pending = it->second;
      // Copied out and erased before answering, so that a new request for the same key made in
      // response is not erased with the old one.
      m_requestDic.erase(it);
      sendSuccess(pending.callbackId, answerOf(pending.arg, *reply));
    }
  }
  // Comes after the answer, so the page has been sent the episode list before playback starts. It
  // doesn't depend on a parked request.
  if (n.name == N::kRequestMediaEpisode) web_media_page_plugin_model()->startPlay(-1);
}

void VmpWebMediaPagePlugin::webChangePlay(const VmpWebCommand& c) {
  const auto* arg = util().objectArgumentAtIndex(0, c.arguments);
  const auto index = util().intergerValueForKey("index", arg);
  if (index < 0) return;
  // Only "prevues" selects the trailers; a missing or different type counts as a change within the
  // page's main list.
  if (util().stringValueForKey("type", arg) == "prevues")
    web_media_page_plugin_model()->startPlayMediaPrev(index);
  else
    web_media_page_plugin_model()->changePlay(index);
}

void VmpWebMediaPagePlugin::webPlayRelative(const VmpWebCommand& c) {
  const auto* arg = util().objectArgumentAtIndex(0, c.arguments);
  const auto index = util().intergerValueForKey("index", arg);
  const auto type = util().stringValueForKey("type", arg).value_or("");
  // Here the type is required, unlike in webChangePlay, because it selects which of the two
  // related lists the index belongs to.
  if (index < 0 || type.empty()) return;
  if (type == "media")
    web_media_page_plugin_model()->playMediaRelative(index);
  else
    web_media_page_plugin_model()->playVideoRelative(index);
}

pfd::Dictionary VmpWebMediaPagePlugin::siteDescription(const VmpSubscribeEntity& site) {
  const std::string sid = site.sid.value_or("");
  // The local subscription database decides, not the server's data. A site without an id is not
  // looked up and is reported as "no".
  const bool booked = !sid.empty() && VmpSubscribeDBManager::sharedInstance()->find(sid).has_value();
  return {{"id", pfd::Value(sid)},
          {"name", pfd::Value(site.name.value_or(""))},
          {"num", pfd::Value(site.subscribe_num.value_or(""))},
          {"background", pfd::Value(site.background1.value_or(""))},
          {"icon", pfd::Value(site.icon.value_or(""))},
          {"aword", pfd::Value(site.aword.value_or(""))},
          {"subscribe", pfd::Value(std::string(booked ? "yes" : "no"))}};
}

void VmpWebMediaPagePlugin::webGetSite(const VmpWebCommand& c) {
  // A site already in the model is answered from there, without a request and without reading the
  // arguments.
  if (const auto& site = web_media_page_plugin_model()->siteInfo()) {
    sendSuccess(c.callbackId, siteDescription(*site));
    return;
  }
  const auto* arg = util().objectArgumentAtIndex(0, c.arguments);
  const auto id = util().stringValueForKey("id", arg).value_or("");
  const auto type = util().stringValueForKey("type", arg).value_or("");
  // Both must be non-empty, although only the id goes into the request.
  if (id.empty() || type.empty()) return;
  std::weak_ptr<VmpWebPlugin> weak = shared_from_this();
  const std::string callbackId = c.callbackId;
  VmpMediaPageNetworkUtility::sharedInstance().sites(id, [weak, callbackId](const VMDisToUIDelegateEntity& r) {
    auto self = weak.lock();
    auto list = std::dynamic_pointer_cast<VmpEntityMediaSiteList>(r.returnObj);
    // Any gap, from a dead plug-in to an empty list or a null first element, ends without an
    // answer to the page.
    if (!self || !list || !list->sites || list->sites->empty() || !list->sites->front()) return;
    // Stored first, because webOpenSite and webSubscribeSite act only on the site held in the
    // model.
    web_media_page_plugin_model()->setSiteInfo(list->sites->front());
    self->sendSuccess(callbackId, siteDescription(*list->sites->front()));
  });
}

void VmpWebMediaPagePlugin::webOpenSite(const VmpWebCommand& c) {
  const auto id = valueForKey("id", util().objectArgumentAtIndex(0, c.arguments));
  const auto& site = web_media_page_plugin_model()->siteInfo();
  // The id must equal that of the model's site; the notification carries no id, so a differing one
  // can't be passed on and is ignored.
  if (!id.empty() && site && site->sid == id) VmpAppStores::center().post(N::kOpenSiteInMediaPage);
}

void VmpWebMediaPagePlugin::webSubscribeSite(const VmpWebCommand& c) {
  const auto* arg = util().objectArgumentAtIndex(0, c.arguments);
  const auto id = valueForKey("id", arg);
  const auto& site = web_media_page_plugin_model()->siteInfo();
  if (id.empty() || !site || site->sid != id) return;
  // "subscribe" carries the present state, not the wish: "yes" means already subscribed, so the
  // command cancels it, with book(..., false) and type "1". Any other value subscribes, with true
  // and type "0".
  const bool unsubscribe = valueForKey("subscribe", arg) == "yes";
  // The local record changes at once, so the next siteDescription shows it; the server's reply is
  // not used.
  VmpSubscribeDBManager::sharedInstance()->book(recordOf(*site), !unsubscribe);
  pf::Dictionary post{{"fudid", pf::Value(VMUtility_UDID::udid())},
                      {"type", pf::Value(std::string(unsubscribe ? "1" : "0"))},
                      {"site_id", pf::Value(id)}};
  VmpNetworkInterface::sharedInstance()->asynRequestData(37, pf::Dictionary{}, std::move(post), std::nullopt,
                                                         [](const VMDisToUIDelegateEntity&) {});
}

void VmpWebMediaPagePlugin::webFirstPlayIndex() {
  if (!m_isFirstNotifyUpdatePlay) return;
  // Opens the gate for later play changes. Further calls from the page return above and send
  // nothing.
  m_isFirstNotifyUpdatePlay = false;
  updateCurrentEpisode();
}

void VmpWebMediaPagePlugin::updateCurrentEpisode() {
  // Limits how often the page is called. With changes A, B and C inside one hold, A goes out at
  // once, B and C only set the flag, and when the hold ends one call reports whatever is current
  // then, which is C.
  if (m_isWattingNotifySend) {
    m_hasNotifyNeedSend = true;
    return;
  }
  const auto& info = web_media_page_plugin_model()->currentPlayVideoInfo();
  // Returns without starting a hold, so the first real info is not delayed.
  if (!info) return;
  // Other item types send nothing, yet still start the hold. A trailer at index 3 yields
  // app.updateCurrentEpisode('3', 'prevues').
  if (info->type() == Info::kEpisode || info->type() == Info::kTrailer)
    evaluate("app.updateCurrentEpisode('" + std::to_string(info->currentPlayIndex()) + "', '" +
             (info->type() == Info::kEpisode ? "episodes" : "prevues") + "')");
  m_isWattingNotifySend = true;
  std::weak_ptr<VmpWebMediaPagePlugin> weak = std::static_pointer_cast<VmpWebMediaPagePlugin>(shared_from_this());
  platform::runloop::Timer::scheduled_seconds(kHoldSeconds, platform::runloop::Repeat::kOnce,
                                              [weak](platform::runloop::Timer&) {
                                                auto self = weak.lock();
                                                if (!self) return;
                                                // Must be cleared before the call below, which would
                                                // otherwise only set the flag again and send
                                                // nothing.
                                                self->m_isWattingNotifySend = false;
                                                if (self->m_hasNotifyNeedSend) {
                                                  self->m_hasNotifyNeedSend = false;
                                                  self->updateCurrentEpisode();
                                                }
                                              });
}

std::string VmpWebMediaPagePlugin::commentScript(const std::string& nickname, const std::string& picture,
                                                 const std::string& comment) {
  // Each text is a string literal of its own: a quote, a line break or
  // "</script>" in a comment stays text.
  return "app.onCommentSuccessed({uname : " + VmpJavaScriptString(nickname) + ", uicon : " +
         VmpJavaScriptString(picture) + ", content: " + VmpJavaScriptString(comment) + "})";
}

void VmpWebMediaPagePlugin::onComment(const pfd::Notification& n) {
  std::string comment;
  // Expects a dictionary with the text under "comment", the shape that VmpViewControllerSubmitter
  // posts after a successful comment.
  if (auto object = n.object.if_dictionary()) comment = valueForKey("comment", object);
  if (comment.empty()) return;
  auto login = VMLoginUtility::getLoginInfo();
  // The script needs the user's name and picture, so without a login the page is not told.
  if (!login || !login->isloginState) return;
  evaluate(commentScript(login->nickname.value_or(""), login->userpic.value_or(""), comment));
}
