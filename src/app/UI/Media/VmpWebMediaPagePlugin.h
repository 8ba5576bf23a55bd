#pragma once
// The media page's plug-in of an in-app web page built as a media page: its
// data requests go through the shared page model (so the native player
// plays what the page shows) and are answered when the model announces the
// reply; it switches play, opens related items, describes and subscribes
// the page's site, pushes the episode now playing into the page (at most
// once a second; the page first asks with webFirstPlayIndex) and a comment
// just published (its texts as JavaScript string literals, so no text ends
// the script). Main thread.

#include "app/UI/Media/VmpWebNetworkInterfacePlugin.h"
#include "platform/Notification.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class VmpSubscribeEntity;

class VmpWebMediaPagePlugin : public VmpWebNetworkInterfacePlugin {
public:
  static constexpr const char* kScoreOperationSucceed = "ScoreOperationSucceedNotification";
  static constexpr double kHoldSeconds = 1.0;

  ~VmpWebMediaPagePlugin() override;
  void pluginInitialize() override;
  void dispose() override;
  bool execute(const VmpWebCommand& command) override;

  void webRequestData(const VmpWebCommand& command);
  void webChangePlay(const VmpWebCommand& command);
  void webPlayRelative(const VmpWebCommand& command);
  void webOpenSite(const VmpWebCommand& command);
  void webSubscribeSite(const VmpWebCommand& command);
  void webGetSite(const VmpWebCommand& command);
  void webFirstPlayIndex();

  // The site as the page reads it.
  static platform::foundation::Dictionary siteDescription(const VmpSubscribeEntity& site);
  // The script that hands the page a published comment.
  static std::string commentScript(const std::string& nickname, const std::string& picture,
                                   const std::string& comment);
  std::size_t pendingCalls() const { return m_requestDic.size(); }

protected:
  void webFetchData(const VmpWebCommand& command) override { webRequestData(command); }

private:
  struct Pending {
    platform::foundation::Dictionary arg;
    std::string callbackId;
  };
  void observe();
  void answerPending(const platform::foundation::Notification& n);
  void updateCurrentEpisode();
  void onComment(const platform::foundation::Notification& n);

  std::map<std::uint64_t, Pending> m_requestDic;
  bool m_isFirstNotifyUpdatePlay = true;
  bool m_isWattingNotifySend = false;
  bool m_hasNotifyNeedSend = false;
  std::shared_ptr<int> m_owner = std::make_shared<int>(0); // observations
};
