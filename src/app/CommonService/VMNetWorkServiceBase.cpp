/*
 * Carries requests between callers, the network and a file cache. Concrete services are registered
 * by name and created through make(). A network request is copied into a VMRequestEntity, sent
 * through VMAsynNetwork and comes back in NetworkReturn, which subclasses override to build
 * entities. The cache holds archived entities in files named from a URL, and a file's modification
 * date gives its age.
 */
#include "app/CommonService/VMNetWorkServiceBase.h"

#include "app/Utility/VMLocalFilePathManager.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/KeyedArchive.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

struct NetWorkServiceBaseRegistry {
  std::mutex mutex;
  std::map<std::string, VMNetWorkServiceBase::Factory, std::less<>> factories; // guarded by mutex
};

// Allocated once and never deleted, so the registry can still be used while other static objects
// are destroyed at exit.
NetWorkServiceBaseRegistry& registry() {
  static auto* r = new NetWorkServiceBaseRegistry();
  return *r;
}

// Age in seconds, or nil when there is no regular file at the path. It is negative if the file's
// date lies ahead of the clock.
std::optional<double> ageOf(const std::string& path) {
  const auto attributes = pf::FileManager::default_manager().attributes(path);
  if (!attributes || attributes->type != pf::FileAttributes::Type::kRegular) return std::nullopt;
  return platform::Clock::current()->wall_now().seconds_since(attributes->modification_date);
}

} // namespace

void VMNetWorkServiceBase::registerClass(const std::string& name, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering a name again replaces the earlier factory.
  r.factories[name] = std::move(factory);
}

std::shared_ptr<VMNetWorkServiceBase> VMNetWorkServiceBase::make(const std::string& name) {
  // The factory is copied under the lock but called after its release. The mutex is not recursive,
  // so a factory that itself registers or looks up a class would otherwise deadlock.
  Factory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(name);
    if (it == r.factories.end()) return nullptr;
    factory = it->second;
  }
  return factory ? factory() : nullptr;
}

bool VMNetWorkServiceBase::isRegistered(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.factories.count(name) != 0;
}

// Returns the id from the network layer, or nil when there is no relative URL, in which case
// nothing is sent.
std::optional<std::string> VMNetWorkServiceBase::requestDataFromNet(const VMBaseRequestEntity& base) {
  if (!base.requestUrl) return std::nullopt;
  auto request = std::make_shared<VMRequestEntity>();
  request->requestUrl = *base.requestUrl;
  request->absoluteUrl = base.absoluteUrl.value_or("");
  request->useCookiePersistence = base.useCookiePersistence;
  request->requestDelegate = base.requestDelegate;
  request->needCache = base.needCache;
  request->returnClass = base.returnClass;
  request->requestMethod = base.requestMethod;
  request->timeoutSeconds = base.timeoutSeconds;
  request->canBeCanceled = base.canBeCanceled;
  for (const auto& [k, v] : base.requestParams) request->requestParamDic[k] = v;
  // The upload file and form fields are copied for POST only; the query parameters above go along
  // with either method.
  if (base.requestMethod == VMBaseRequestEntity::kMethodPost) {
    request->uploadFile = base.uploadfileInfo;
    for (const auto& [k, v] : base.postParams) request->postFormDataDic[k] = v;
  }
  auto& response = *request->responseEntity;
  response.requestType = base.requestType;
  response.requestSourceType = 3;
  response.assistantObj = base.assistantObj;
  response.requestUrl = *base.requestUrl;
  response.absoluteUrl = request->absoluteUrl;
  return sendRequest(request);
}

std::string VMNetWorkServiceBase::sendRequest(const std::shared_ptr<VMRequestEntity>& request) {
  // shared_from_this() needs an object already owned by a shared_ptr, so create services through
  // make() or make_shared, not on the stack.
  return VMAsynNetwork::sharedInstance()->requestData(shared_from_this(), request);
}

// Delivers the cached entity, if there is one, before returning. True means that nothing was
// cached or that the file is older than `seconds`, so a stale entity is both delivered and
// reported. False means a fresh one was delivered, or that there was no absolute URL to look up.
bool VMNetWorkServiceBase::requestDataFromLocal(const VMBaseRequestEntity& base, double seconds) {
  VMRequestEntity request;
  request.requestDelegate = base.requestDelegate;
  request.requestUrl = base.requestUrl.value_or("");
  request.absoluteUrl = base.absoluteUrl.value_or("");
  auto response = request.responseEntity;
  response->requestType = base.requestType;
  response->requestSourceType = 1;
  response->assistantObj = base.assistantObj;
  response->requestUrl = request.requestUrl;
  response->absoluteUrl = request.absoluteUrl;
  if (!base.absoluteUrl) return false;
  for (const auto& [k, v] : base.requestParams) request.requestParamDic[k] = v;
  const std::string path = cachePathForUrl(*base.absoluteUrl);
  response->returnObj = readCacheWithFilePath(path);
  response->requestUrl = base.requestUrl.value_or("");
  // With nothing cached the delegate is not called at all.
  if (!response->returnObj) return true;
  response->requestDesc = VMResponseEntity::kFromLocal;
  request.requestReturn(response);
  return cacheIsExpired(path, seconds);
}

std::string VMNetWorkServiceBase::cachePathForUrl(const std::string& url) {
  return VMLocalFilePathManager::sharedInstance()->cachePathWithReqUrl(url);
}

bool VMNetWorkServiceBase::cacheIsExpired(const std::string& path, double seconds) {
  const auto age = ageOf(path);
  // A file exactly `seconds` old still counts as fresh: with 300, an age of 300 gives false and
  // 301 gives true. A missing file counts as expired.
  return !age || *age > seconds;
}

bool VMNetWorkServiceBase::writeCacheWithEntity(const VMEntityBase& entity, const std::string& url) {
  const std::string path = cachePathForUrl(url);
  auto& files = pf::FileManager::default_manager();
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!files.file_exists(folder)) files.create_directory(folder, pf::Intermediates::kCreate);
  // The archive holds a copy made through the entity's own table, so a
  // caller that keeps the entity never shares it with the archive writer.
  auto copy = entity.entityClassInfo().make();
  // Without a copy nothing is written, and an existing cache file stays as it was.
  if (!copy) return false;
  pf::Dictionary fields;
  entity.encode(fields);
  copy->decode(fields);
  if (!pf::KeyedArchive::archive_to_file(path, pf::Value(pf::ObjectRef(copy)))) return false;
  // Stamped from the same clock that ageOf() reads, so both ends of the age calculation agree.
  files.set_modification_date(path, platform::Clock::current()->wall_now());
  return true;
}

// Null covers both a missing file and one that cannot be unarchived; callers treat the two alike.
VMEntityRef VMNetWorkServiceBase::readCacheWithFilePath(const std::string& path) {
  if (!pf::FileManager::default_manager().file_exists(path)) return nullptr;
  const auto root = pf::KeyedArchive::unarchive_file(path);
  if (!root) return nullptr;
  return root->object_as<VMEntityBase>();
}

// Null unless the value is a dictionary and a class is given, so callers must be ready for a null
// entity.
VMEntityRef VMNetWorkServiceBase::createEntityByRequestEntity(const pf::Value& dict, const VMEntityClass* cls) {
  if (dict.if_dictionary() == nullptr || cls == nullptr) return nullptr;
  auto entity = cls->make();
  if (entity) entity->loadFromDic(dict);
  return entity;
}

void VMNetWorkServiceBase::cancelRequestByID(const std::string& requestId) {
  VMAsynNetwork::sharedInstance()->cancelRequest(requestId);
}

bool VMNetWorkServiceBase::isHaveEffectCacheWithRequestEntity(const VMBaseRequestEntity& request) {
  if (!request.absoluteUrl) return false;
  const auto age = ageOf(cachePathForUrl(*request.absoluteUrl));
  // The absolute value also rejects files dated far ahead, as after the clock was set back: an age
  // of -100 with an interval of 60 is not valid. Here the limit itself is already too old.
  return age && std::fabs(*age) < request.cacheExpireInterval;
}

// Asks only whether a file exists, whatever its age.
bool VMNetWorkServiceBase::isHaveCacheWithRequestEntity(const VMBaseRequestEntity& request) {
  return request.absoluteUrl && ageOf(cachePathForUrl(*request.absoluteUrl)).has_value();
}

// The default passes the response on without parsing it; an override must also end in
// requestReturn, or the caller never gets its answer.
void VMNetWorkServiceBase::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  request->responseEntity->requestDesc = VMResponseEntity::kFromNet;
  request->requestReturn(request->responseEntity);
}

// A failed write is ignored, since the entity in hand can still be delivered.
void VMNetWorkServiceBase::cacheIfNeeded(const VMRequestEntity& request, const VMEntityRef& entity) {
  if (entity && request.needCache) writeCacheWithEntity(*entity, request.requestUrl);
}
