#pragma once
// The one request utility of the media page: the web-API requests of the
// page's model, tabs and web plug-ins go through it by request key. It keeps
// a record of the request of each key in flight (a later request of a key
// replaces the record of the earlier one) on its serial queue "media page
// request", so that clear() cancels them all when the page quits; a
// cancelled request never calls its block. Every block is called on the
// main queue, with the result as the web API gives it (failures included).
//
// Callers may call from any thread; the records are touched only on the
// request queue. Answer delivery and record removal are independent steps.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/Queue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// One recorded request: its key and its GET or POST parameters.
struct VmpMediaPageRequestEntity {
  std::uint64_t type = 0;
  std::optional<pf::Dictionary> requestParam; // GET requests
  std::optional<pf::Dictionary> postParam;    // POST requests
};

class VmpMediaPageNetworkUtility {
public:
  using Completed = std::function<void(const VMDisToUIDelegateEntity&)>;
  // The web API as the utility uses it (default: the shared network
  // interface); tests put a recorder in its place.
  struct Transport {
    std::function<void(std::uint64_t key, std::optional<pf::Dictionary> get, std::optional<pf::Dictionary> post,
                       Completed done)>
        request;
    std::function<void(std::uint64_t key)> cancel;
  };

  static constexpr std::uint64_t kKeyMediaProfile = 138;
  static constexpr std::uint64_t kKeyMediaEpisodes = 139;
  static constexpr std::uint64_t kKeyMediaAdvance = 140;
  static constexpr std::uint64_t kKeyMediaRelate = 141;
  static constexpr std::uint64_t kKeyMediaComments = 142;
  static constexpr std::uint64_t kKeyVideoComments = 143;
  static constexpr std::uint64_t kKeyVideoRelate = 144;
  static constexpr std::uint64_t kKeyVideoProfile = 145;
  static constexpr std::uint64_t kKeyCommentMedia = 147;
  static constexpr std::uint64_t kKeyCommentVideo = 148;
  static constexpr std::uint64_t kKeyVideoTopic = 149;
  static constexpr std::uint64_t kKeySites = 150;

  static VmpMediaPageNetworkUtility& sharedInstance();
  // An empty transport restores the shared network interface.
  static void setTransport(Transport transport);

  void requestMediaProfile(const std::string& mid, Completed done);
  void requestMediaEpisodes(const std::string& mid, Completed done);
  void requestMediaAdvance(const std::string& mid, Completed done);
  void requestMediaRelate(const std::string& mid, Completed done);
  // Pages run from 1 to 500, sizes from 5 to 100.
  void requestMediaComments(const std::string& mid, std::int64_t page, std::int64_t size, Completed done);
  void requestVideoComments(const std::string& vid, std::int64_t page, std::int64_t size, Completed done);
  void requestVideoReleta(const std::string& vid, Completed done);
  void requestVideoProfile(const std::string& vid, Completed done);
  void requestVideoTopic(const std::string& topicId, std::int64_t page, std::int64_t size, Completed done);
  // POST of a comment: key 147 for a media, 148 for a short video.
  void comment(const std::string& id, const std::string& uid, const std::string& token, const std::string& content,
               const std::string& fudid, Completed done, bool isMedia);
  // The sites of a media (parameter "mid", no "id").
  void sites(const std::string& mid, Completed done);

  // The common request: "id" is added to the parameters when `id` is not
  // empty. Nothing is sent without a block.
  void requestWithMediaId(const std::string& id, std::uint64_t key, bool isPost, std::optional<pf::Dictionary> params,
                          Completed done);
  void requestComments(std::int64_t page, std::int64_t size, Completed done, std::uint64_t key,
                       const std::string& id);
  void cancelRequest(std::uint64_t key);
  // Cancels every request in flight.
  void clear();

  // Tests: the records now held (waits for the request queue).
  std::map<std::uint64_t, VmpMediaPageRequestEntity> requestEntities();

private:
  VmpMediaPageNetworkUtility();
  const std::shared_ptr<platform::dispatch::Queue> m_requestQueue;
  // Key -> the request of that key in flight; touched on m_requestQueue only.
  std::map<std::uint64_t, VmpMediaPageRequestEntity> m_requestEntities;
};
