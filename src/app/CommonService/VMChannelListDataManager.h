#pragma once
// Loads and keeps the channel list (request key 102): the channels the tab
// bar offers besides the home page and the user centre. Only channels of a
// known template are kept, in the answer's order; the music channel is the
// one the review-status service supplies, appended when the list is
// announced. A new list is announced with "ChannelListLoadSuccessNotification"
// then "RefreshNavigationBarNotification" (no object) on VmpAppStores::center().
//
// A failed network answer while no list is held is retried at once when the
// network is up, or when "NetworkStatusChangedNotification" reports it back;
// at most kMaxRetries retries over the manager's life. A failure after a list
// was loaded keeps that list. Cancelled answers change nothing.
//
// Threads: create() and every public call on the main thread; answers are
// moved to the main queue before they are handled. Made by create() because
// the observers are tied to the manager's own shared pointer.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMChannelListDataManager : public std::enable_shared_from_this<VMChannelListDataManager> {
public:
  static constexpr const char* kLoadSuccessNotification = "ChannelListLoadSuccessNotification";
  static constexpr const char* kRefreshNavigationBarNotification = "RefreshNavigationBarNotification";
  static constexpr std::uint64_t kRequestKey = 102;
  static constexpr std::uint64_t kMaxRetries = 4;

  using ChannelList = std::vector<std::shared_ptr<VMChannelListItemEntity>>;
  using Completion = std::function<void(const VMDisToUIDelegateEntity&)>;

  // What the manager uses of other services; the defaults use the shared
  // network interface, network monitor and review-status service. Tests put
  // fakes in place. Every member must be set.
  struct Services {
    std::function<void(Completion)> request; // sends key 102, no parameters
    std::function<bool()> isNetAvailable;
    std::function<bool()> auditIsOpened;
    std::function<bool()> auditRequestFinished;
    std::function<void(bool)> setAuditWaitingResponse;
    std::function<pf::Value()> auditMusicInfo; // a dictionary, or nil
  };
  static Services defaultServices();

  // Creates the manager and sends the first request.
  static std::shared_ptr<VMChannelListDataManager> create(Services services = defaultServices());
  ~VMChannelListDataManager();
  VMChannelListDataManager(const VMChannelListDataManager&) = delete;
  VMChannelListDataManager& operator=(const VMChannelListDataManager&) = delete;

  void requestChannelListData();
  // A copy of the list (empty before the first non-empty answer).
  ChannelList getChannelListData() const;

  const std::optional<ChannelList>& dataArray() const { return m_dataArray; }
  void setDataArray(std::optional<ChannelList> list) { m_dataArray = std::move(list); }
  std::uint64_t retryRequestTimes() const { return m_retryRequestTimes; }

  // The known channel templates, in order.
  static const std::vector<std::string>& knownTemplates();

  // The steps, public so that they can be driven one at a time.
  void handleDataOnMainThread(const VMDisToUIDelegateEntity& result);
  void handleRequestSuccess(const VMDisToUIDelegateEntity& result);
  void handleRequestFailed(const VMDisToUIDelegateEntity& result);
  void doRetryRequest();
  void networkConnectionChanged();
  void LoadMusicInfo();
  void groupMusicItem();
  void removeUnknowTemplateData(const ChannelList& channels);

private:
  explicit VMChannelListDataManager(Services services);
  void start();

  void addNetworkConnectionObserver();
  void removeNetWorkConnectionObserver();
  void addAppAuditRequestStateObserver();
  void removeAppAuditRequestStateObserver();
  void addAppAuditCloseObserver();
  void removeAppAuditCloseObserver();

  Services m_services;
  std::uint64_t m_retryRequestTimes = 0;
  std::optional<ChannelList> m_dataArray;
};
