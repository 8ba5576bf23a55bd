/*
 * Sends the media page's requests and brings their replies back to the main queue. The public
 * request methods end in requestWithMediaId, which records the request under its key and passes it
 * to the transport, by default the shared network interface. The table of running requests is
 * touched only on one serial queue, which takes the place of a lock and keeps requests, cancels
 * and clears in the order they were made.
 */
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"

#include "app/CommonService/VmpNetworkInterface.h"
#include "platform/Dispatch.h"

#include <mutex>

namespace pd = platform::dispatch;

namespace {

// Guards the transport slot, which a caller may replace while the request queue reads it.
std::mutex s_transportMutex;

VmpMediaPageNetworkUtility::Transport& transportSlot() {
  static VmpMediaPageNetworkUtility::Transport s_transport;
  return s_transport;
}

// Returns a copy with empty functions filled in by the network interface. The slot itself stays as
// it was set, and the lock is released before the caller runs the transport, so a transport may
// call setTransport without blocking itself.
VmpMediaPageNetworkUtility::Transport currentTransport() {
  std::lock_guard lock(s_transportMutex);
  auto t = transportSlot();
  if (!t.request) {
    t.request = [](std::uint64_t key, std::optional<pf::Dictionary> get, std::optional<pf::Dictionary> post,
                   VmpMediaPageNetworkUtility::Completed done) {
      VmpNetworkInterface::sharedInstance()->asynRequestData(key, std::move(get), std::move(post), std::nullopt,
                                                             std::move(done));
    };
  }
  if (!t.cancel) t.cancel = [](std::uint64_t key) { VmpNetworkInterface::sharedInstance()->cancelRequestData(key); };
  return t;
}

} // namespace

VmpMediaPageNetworkUtility::VmpMediaPageNetworkUtility() : m_requestQueue(pd::create_serial_queue("media page request")) {}

VmpMediaPageNetworkUtility& VmpMediaPageNetworkUtility::sharedInstance() {
  // Lives for the process: requests still running on the request queue at
  // exit read it.
  static auto* s_instance = new VmpMediaPageNetworkUtility();
  return *s_instance;
}

void VmpMediaPageNetworkUtility::setTransport(Transport transport) {
  std::lock_guard lock(s_transportMutex);
  transportSlot() = std::move(transport);
}

// Without a callback nothing is sent. A non-empty id overwrites any "id" in `params`; an empty one
// adds none. The parameters go into either the post or the get part, and the other stays unset.
void VmpMediaPageNetworkUtility::requestWithMediaId(const std::string& id, std::uint64_t key, bool isPost,
                                                    std::optional<pf::Dictionary> params, Completed done) {
  if (!done) return;
  pf::Dictionary dic = params ? std::move(*params) : pf::Dictionary{};
  if (!id.empty()) dic["id"] = pf::Value(id);
  VmpMediaPageRequestEntity entity;
  entity.type = key;
  if (isPost)
    entity.postParam = std::move(dic);
  else
    entity.requestParam = std::move(dic);

  // The reply is copied because the reference may not outlive this call. Its dataType, not the key
  // captured at sending, picks the entry to remove. Removal and callback run on different queues,
  // so `done` may run while the entry is still in the table. Holding a bare `this` works because
  // the instance is never destroyed.
  auto wrapped = [this, done = std::move(done)](const VMDisToUIDelegateEntity& result) {
    const std::uint64_t type = result.dataType;
    m_requestQueue->async([this, type] { m_requestEntities.erase(type); });
    pd::main_queue()->async([done, result] { done(result); });
  };
  m_requestQueue->async([this, entity = std::move(entity), wrapped = std::move(wrapped)]() mutable {
    // Recorded before sending: even if the transport replies at once, the removal is queued behind
    // this block and finds the entry. The key is the whole identity, so a second request with the
    // same key replaces the first one's entry.
    m_requestEntities[entity.type] = entity;
    currentTransport().request(entity.type, entity.requestParam, entity.postParam, std::move(wrapped));
  });
}

// Serves any paged list, topics included. Numbers travel as text: page 2 of size 20 becomes "pg"
// "2" and "sz" "20".
void VmpMediaPageNetworkUtility::requestComments(std::int64_t page, std::int64_t size, Completed done,
                                                 std::uint64_t key, const std::string& id) {
  pf::Dictionary params;
  params["pg"] = pf::Value(std::to_string(page));
  params["sz"] = pf::Value(std::to_string(size));
  requestWithMediaId(id, key, false, std::move(params), std::move(done));
}

void VmpMediaPageNetworkUtility::requestMediaProfile(const std::string& mid, Completed done) {
  requestWithMediaId(mid, kKeyMediaProfile, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestMediaEpisodes(const std::string& mid, Completed done) {
  requestWithMediaId(mid, kKeyMediaEpisodes, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestMediaAdvance(const std::string& mid, Completed done) {
  requestWithMediaId(mid, kKeyMediaAdvance, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestMediaRelate(const std::string& mid, Completed done) {
  requestWithMediaId(mid, kKeyMediaRelate, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestMediaComments(const std::string& mid, std::int64_t page, std::int64_t size,
                                                      Completed done) {
  requestComments(page, size, std::move(done), kKeyMediaComments, mid);
}
void VmpMediaPageNetworkUtility::requestVideoComments(const std::string& vid, std::int64_t page, std::int64_t size,
                                                      Completed done) {
  requestComments(page, size, std::move(done), kKeyVideoComments, vid);
}
void VmpMediaPageNetworkUtility::requestVideoReleta(const std::string& vid, Completed done) {
  requestWithMediaId(vid, kKeyVideoRelate, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestVideoProfile(const std::string& vid, Completed done) {
  requestWithMediaId(vid, kKeyVideoProfile, false, std::nullopt, std::move(done));
}
void VmpMediaPageNetworkUtility::requestVideoTopic(const std::string& topicId, std::int64_t page, std::int64_t size,
                                                   Completed done) {
  requestComments(page, size, std::move(done), kKeyVideoTopic, topicId);
}

// The one request here sent as a post; `isMedia` picks the key, and with it whether a media or a
// video is commented on.
void VmpMediaPageNetworkUtility::comment(const std::string& id, const std::string& uid, const std::string& token,
                                         const std::string& content, const std::string& fudid, Completed done,
                                         bool isMedia) {
  pf::Dictionary params;
  params["uid"] = pf::Value(uid);
  params["token"] = pf::Value(token);
  params["content"] = pf::Value(content);
  params["fudid"] = pf::Value(fudid);
  requestWithMediaId(id, isMedia ? kKeyCommentMedia : kKeyCommentVideo, true, std::move(params), std::move(done));
}

// The id travels as "mid", so the empty first argument keeps "id" out of the parameters.
void VmpMediaPageNetworkUtility::sites(const std::string& mid, Completed done) {
  pf::Dictionary params;
  params["mid"] = pf::Value(mid);
  requestWithMediaId("", kKeySites, false, std::move(params), std::move(done));
}

// Queued behind earlier requests, so a cancel made right after a request finds it in the table. A
// key that is not there, finished or never sent, is ignored.
void VmpMediaPageNetworkUtility::cancelRequest(std::uint64_t key) {
  m_requestQueue->async([this, key] {
    if (m_requestEntities.count(key) == 0) return;
    currentTransport().cancel(key);
    m_requestEntities.erase(key);
  });
}

// Takes the cancel function once, so the whole round uses the same transport. A reply that arrives
// during the loop only queues its removal, so the table does not change while it is being walked.
void VmpMediaPageNetworkUtility::clear() {
  m_requestQueue->async([this] {
    const auto cancel = currentTransport().cancel;
    for (const auto& [key, entity] : m_requestEntities) cancel(key);
    m_requestEntities.clear();
  });
}

// Waits for the blocks queued before it, so requests already made are in the copy. Calling it on
// the request queue itself would deadlock.
std::map<std::uint64_t, VmpMediaPageRequestEntity> VmpMediaPageNetworkUtility::requestEntities() {
  std::map<std::uint64_t, VmpMediaPageRequestEntity> copy;
  m_requestQueue->sync([&] { copy = m_requestEntities; });
  return copy;
}
