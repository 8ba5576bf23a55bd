#pragma once
// A service object runs one request: it turns the distribute layer's
// VMBaseRequestEntity into a network run (through VMAsynNetwork) or a read
// of the HTTP cache, and turns the reply into an entity. This base holds what
// every service shares: building the run, the cache files (one keyed archive
// per request URL, its modification date the time of the answer on the
// platform clock), cache freshness and making an entity from a dictionary.
// Subclasses read the reply in NetworkReturn; the base delivers the run as it
// came.
//
// Service classes are chosen by name (the request-key table and the
// "serviceClass" override name them): registerClass adds a factory, make
// creates an instance, or nullptr for a name nobody registered.
//
// A service object is made per request and kept alive by the runner while
// its run is in flight. Cache reads run on the network interface's queue,
// NetworkReturn on a global queue; cache files are written atomically.

#include "app/CommonService/VMAsynNetwork.h"
#include "app/CommonService/VMBaseRequestEntity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VMNetWorkServiceBase : public NetworkDelegate, public std::enable_shared_from_this<VMNetWorkServiceBase> {
public:
  using Factory = std::function<std::shared_ptr<VMNetWorkServiceBase>()>;

  static void registerClass(const std::string& name, Factory factory);
  static std::shared_ptr<VMNetWorkServiceBase> make(const std::string& name);
  static bool isRegistered(const std::string& name);

  ~VMNetWorkServiceBase() override = default;

  // Starts the network run; the run id, or nullopt when the request has no
  // requestUrl (nothing is sent).
  std::optional<std::string> requestDataFromNet(const VMBaseRequestEntity& request);
  std::string sendRequest(const std::shared_ptr<VMRequestEntity>& request);
  // Reads the cached answer of the request; when there is one it is
  // delivered at once (state 0, source 1) on the current thread. Returns
  // whether the network must still be asked: true without a cached answer
  // or with one older than `seconds`; false when the request has no
  // absoluteUrl or the cached answer is fresh.
  bool requestDataFromLocal(const VMBaseRequestEntity& request, double seconds);

  // True when the file's age on the platform clock is more than `seconds`.
  static bool cacheIsExpired(const std::string& path, double seconds);
  // Archives the entity to the cache file of `url`, stamped with the
  // platform clock's time; false when it cannot be written.
  static bool writeCacheWithEntity(const VMEntityBase& entity, const std::string& url);
  // The entity archived in the file, or nullptr (missing or unreadable).
  static VMEntityRef readCacheWithFilePath(const std::string& path);
  static std::string cachePathForUrl(const std::string& url);
  // A new entity of `cls` loaded from `dict`; nullptr when `dict` is not a
  // dictionary or there is no class.
  static VMEntityRef createEntityByRequestEntity(const pf::Value& dict, const VMEntityClass* cls);
  static void cancelRequestByID(const std::string& requestId);
  // A cache file younger than the request's cacheExpireInterval exists.
  static bool isHaveEffectCacheWithRequestEntity(const VMBaseRequestEntity& request);
  // A cache file for the request exists.
  static bool isHaveCacheWithRequestEntity(const VMBaseRequestEntity& request);

  // NetworkDelegate: delivers the run unchanged (subclasses read the reply).
  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;

protected:
  // Writes the entity to the cache when the request asks for it.
  static void cacheIfNeeded(const VMRequestEntity& request, const VMEntityRef& entity);
};
