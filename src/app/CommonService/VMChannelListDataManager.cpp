/*
 * Fetches the channel list, filters it by template, appends a music channel and announces the
 * result. Answers hop to the main queue, where a usable one replaces m_dataArray and then either
 * goes straight on to LoadMusicInfo or waits for the audit service's notification to call it. A
 * failed network answer with no list held leads to a counted retry, at once or after a network
 * status change. Callbacks hold only weak pointers to the manager, so a shared pointer must
 * already own it when start() runs.
 */
#include "app/CommonService/VMChannelListDataManager.h"

#include "app/CommonService/VMChannelListEntity.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"

#include <algorithm>

namespace {

constexpr int kReturnSuccess = 0;
constexpr int kReturnFailure = 1;
constexpr int kSourceNetwork = 3;

// A text field of the music item: texts as they are, numbers in decimal
// (identifiers arrive as either), nothing for other kinds.
std::optional<std::string> textField(const pf::Value& item, std::string_view key) {
  const pf::Value& v = item[key];
  if (const std::string* s = v.if_string()) return *s;
  if (v.if_int() != nullptr) return std::to_string(*v.if_int());
  // Converted to an integer first, because std::to_string on a double would turn 88.0 into
  // "88.000000".
  if (v.if_double() != nullptr) return std::to_string(v.to_int());
  return std::nullopt;
}

} // namespace

VMChannelListDataManager::Services VMChannelListDataManager::defaultServices() {
  Services s;
  s.request = [](Completion done) {
    VmpNetworkInterface::sharedInstance()->asynRequestData(kRequestKey, std::nullopt, std::nullopt, std::move(done));
  };
  s.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  s.auditIsOpened = [] { return VmpAppAuditService::sharedInstance()->auditIsOpened(); };
  s.auditRequestFinished = [] { return VmpAppAuditService::sharedInstance()->isRequestFinished(); };
  s.setAuditWaitingResponse = [](bool waiting) { VmpAppAuditService::sharedInstance()->setIsWaitingResponse(waiting); };
  s.auditMusicInfo = [] { return VmpAppAuditService::sharedInstance()->appAuditmusicInfo(); };
  return s;
}

const std::vector<std::string>& VMChannelListDataManager::knownTemplates() {
  static const std::vector<std::string> kKnown = {"cmedia", "cvideo", "cstill", "cvariety",
                                                  "capp",   "web",    "cpersonal", "clive"};
  return kKnown;
}

VMChannelListDataManager::VMChannelListDataManager(Services services) : m_services(std::move(services)) {}

VMChannelListDataManager::~VMChannelListDataManager() { VmpAppStores::center().remove_observer(this); }

std::shared_ptr<VMChannelListDataManager> VMChannelListDataManager::create(Services services) {
  std::shared_ptr<VMChannelListDataManager> manager(new VMChannelListDataManager(std::move(services)));
  // Kept out of the constructor: weak_from_this() is empty until the shared pointer exists, and
  // callbacks made from it would drop their answers.
  manager->start();
  return manager;
}

void VMChannelListDataManager::start() {
  m_retryRequestTimes = 0;
  requestChannelListData();
  addAppAuditRequestStateObserver();
  if (m_services.auditIsOpened()) addAppAuditCloseObserver();
}

void VMChannelListDataManager::requestChannelListData() {
  std::weak_ptr<VMChannelListDataManager> weak = weak_from_this();
  // Every delivery is handled: a cached answer and then the network's.
  m_services.request([weak](const VMDisToUIDelegateEntity& result) {
    // The hop also means that an answer given during start() is handled only after the observers
    // below it are in place.
    platform::dispatch::main_queue()->async([weak, result] {
      if (auto self = weak.lock()) self->handleDataOnMainThread(result);
    });
  });
}

VMChannelListDataManager::ChannelList VMChannelListDataManager::getChannelListData() const {
  return m_dataArray ? *m_dataArray : ChannelList{};
}

void VMChannelListDataManager::handleDataOnMainThread(const VMDisToUIDelegateEntity& result) {
  if (result.returnType == kReturnSuccess) {
    handleRequestSuccess(result);
  } else if (result.returnType == kReturnFailure) {
    handleRequestFailed(result);
  }
}

void VMChannelListDataManager::handleRequestSuccess(const VMDisToUIDelegateEntity& result) {
  // Null when the object is missing or of another type; the held list then stays and nothing is
  // announced, but the close observer is still reconsidered below.
  auto entity = std::dynamic_pointer_cast<VMChannelListEntity>(result.returnObj);
  if (entity && entity->channels && !entity->channels->empty()) {
    // Replaces the whole list, including a music channel appended for an earlier answer, so
    // LoadMusicInfo does not add a second one.
    removeUnknowTemplateData(*entity->channels);
    if (m_services.auditRequestFinished()) {
      LoadMusicInfo();
    } else {
      // The filtered list is already readable here but unannounced; the audit notification runs
      // LoadMusicInfo later.
      m_services.setAuditWaitingResponse(true);
    }
  }
  // While the audit is open the observer stays, so its closing sends a fresh request.
  if (!m_services.auditIsOpened()) removeAppAuditCloseObserver();
}

void VMChannelListDataManager::handleRequestFailed(const VMDisToUIDelegateEntity& result) {
  // Cache misses are not failures of the list; a held list is kept.
  if (result.requestSourceType != kSourceNetwork) return;
  // A list that was filtered down to nothing counts as none, so its failure still retries.
  if (m_dataArray && !m_dataArray->empty()) return;
  if (m_services.isNetAvailable()) {
    doRetryRequest();
  } else {
    addNetworkConnectionObserver();
  }
}

void VMChannelListDataManager::doRetryRequest() {
  // Both retry paths share this counter, and a success does not reset it. With four retries spent,
  // the fifth failure returns here; direct calls to requestChannelListData are not counted.
  if (m_retryRequestTimes >= kMaxRetries) return;
  ++m_retryRequestTimes;
  requestChannelListData();
}

void VMChannelListDataManager::networkConnectionChanged() {
  if (!m_services.isNetAvailable()) return;
  // One recovery costs one retry; if that fails with the network down again, handleRequestFailed
  // puts the observer back.
  removeNetWorkConnectionObserver();
  doRetryRequest();
}

void VMChannelListDataManager::LoadMusicInfo() {
  // groupMusicItem appends without looking for duplicates, so a later audit notification must not
  // get here again.
  removeAppAuditRequestStateObserver();
  groupMusicItem();
  auto& center = VmpAppStores::center();
  center.post(kLoadSuccessNotification);
  center.post(kRefreshNavigationBarNotification);
}

void VMChannelListDataManager::groupMusicItem() {
  const pf::Value item = m_services.auditMusicInfo();
  if (item.if_dictionary() == nullptr) return;
  auto music = std::make_shared<VMChannelListItemEntity>();
  music->channelId = textField(item, "mid");
  music->code = "music";
  // Not among knownTemplates(), so a "cmusic" channel in the answer is filtered out and this one
  // stays the only one.
  music->templateType = "cmusic";
  music->name = textField(item, "name");
  music->icon1 = textField(item, "icon1");
  music->icon2 = textField(item, "icon2");
  music->icon3 = textField(item, "icon3");
  // The audit notification can come before any channel answer; the music channel then starts the
  // list.
  if (!m_dataArray) m_dataArray.emplace();
  m_dataArray->push_back(std::move(music));
}

void VMChannelListDataManager::removeUnknowTemplateData(const ChannelList& channels) {
  const auto& known = knownTemplates();
  ChannelList kept;
  for (const auto& channel : channels) {
    // Null entries and channels without a template are dropped too.
    if (!channel || !channel->templateType) continue;
    if (std::find(known.begin(), known.end(), *channel->templateType) != known.end()) kept.push_back(channel);
  }
  m_dataArray = std::move(kept);
}

void VMChannelListDataManager::addNetworkConnectionObserver() {
  auto& center = VmpAppStores::center();
  // Repeated failures while offline would otherwise stack observers, and one status change would
  // spend several retries.
  center.remove_observer(this, VMNetworkMonitor::kStatusChangedNotification);
  std::weak_ptr<VMChannelListDataManager> weak = weak_from_this();
  center.add_observer(weak, VMNetworkMonitor::kStatusChangedNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->networkConnectionChanged();
  });
}

void VMChannelListDataManager::removeNetWorkConnectionObserver() {
  VmpAppStores::center().remove_observer(this, VMNetworkMonitor::kStatusChangedNotification);
}

void VMChannelListDataManager::addAppAuditRequestStateObserver() {
  std::weak_ptr<VMChannelListDataManager> weak = weak_from_this();
  VmpAppStores::center().add_observer(weak, VmpAppAuditService::kAuditMusicInfoLoadSuccessNotification,
                                      [weak](const pf::Notification&) {
                                        if (auto self = weak.lock()) self->LoadMusicInfo();
                                      });
}

void VMChannelListDataManager::removeAppAuditRequestStateObserver() {
  VmpAppStores::center().remove_observer(this, VmpAppAuditService::kAuditMusicInfoLoadSuccessNotification);
}

void VMChannelListDataManager::addAppAuditCloseObserver() {
  std::weak_ptr<VMChannelListDataManager> weak = weak_from_this();
  VmpAppStores::center().add_observer(weak, VmpAppAuditService::kAuditClosedNotification,
                                      [weak](const pf::Notification&) {
                                        if (auto self = weak.lock()) self->requestChannelListData();
                                      });
}

void VMChannelListDataManager::removeAppAuditCloseObserver() {
  VmpAppStores::center().remove_observer(this, VmpAppAuditService::kAuditClosedNotification);
}
