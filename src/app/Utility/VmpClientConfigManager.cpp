/*
 * Keeps three configuration strings in memory, backed by the user defaults. An answer passes from
 * the web API's callback to the main queue, where it is written to both places under one lock. A
 * getter tries memory, then the stored value, then its fallback, while the setters change memory
 * only. The shared instance has a separate mutex, so creating or releasing it does not contend
 * with reading values.
 */
#include "app/Utility/VmpClientConfigManager.h"

#include "app/Utility/VMUseLocateEntity.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Dispatch.h"

namespace {

std::mutex& client_config_manager_instance_mutex() {
  // Allocated and never deleted, so the mutex remains usable while other static objects are
  // destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpClientConfigManager>& client_config_manager_instance_slot() {
  static auto* slot = new std::shared_ptr<VmpClientConfigManager>();
  return *slot;
}

} // namespace

std::shared_ptr<VmpClientConfigManager> VmpClientConfigManager::sharedInstance() {
  std::lock_guard lock(client_config_manager_instance_mutex());
  auto& slot = client_config_manager_instance_slot();
  if (!slot) slot.reset(new VmpClientConfigManager());
  return slot;
}

void VmpClientConfigManager::releaseInstance() {
  std::lock_guard lock(client_config_manager_instance_mutex());
  // Drops only the slot's reference: callers still holding the pointer keep the old object, and
  // the next sharedInstance() creates a new one.
  client_config_manager_instance_slot().reset();
}

void VmpClientConfigManager::requestUserLocate() {
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  // Held weakly so that a pending request doesn't keep the manager alive; an answer arriving after
  // its release is dropped.
  std::weak_ptr<VmpClientConfigManager> weak = sharedInstance();
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    if (result.returnObj.is_nil()) return;
    const pf::Value answer = result.returnObj;
    platform::dispatch::main_queue()->async([weak, answer] {
      if (auto self = weak.lock()) self->applyUserLocate(answer);
    });
  });
}

void VmpClientConfigManager::applyUserLocate(const pf::Value& answer) {
  VMUseLocateEntity entity;
  entity.loadFromDic(answer);
  auto& defaults = VmpAppStores::defaults();
  const char* const keys[] = {"uc", "playRate", "downloadRate"};
  const std::optional<std::string>* values[] = {&entity.uc, &entity.play, &entity.download};
  std::lock_guard lock(m_mutex);
  // The three arrays run in parallel, so their order must match: index 1 takes the answer's `play`
  // to the key "playRate" and to m_playRate.
  std::optional<std::string>* targets[] = {&m_userLocate, &m_playRate, &m_downloadRate};
  for (size_t i = 0; i < 3; ++i) {
    const auto& value = *values[i];
    if (value) {
      defaults.set(keys[i], *value);
    } else {
      // Without the removal, read() would find the empty field and bring the old stored value
      // back.
      defaults.remove(keys[i]);
    }
    *targets[i] = value;
  }
}

std::string VmpClientConfigManager::read(std::optional<std::string>& field, const char* key, const char* fallback) {
  std::lock_guard lock(m_mutex);
  // A stored value is cached in the field, but the fallback is not, so a value stored later is
  // still picked up.
  if (!field) {
    if (auto stored = VmpAppStores::defaults().string_for_key(key)) field = *stored;
  }
  return field.value_or(fallback);
}

std::string VmpClientConfigManager::userLocate() { return read(m_userLocate, "uc", "0"); }
std::string VmpClientConfigManager::playRate() { return read(m_playRate, "playRate", "tv"); }
std::string VmpClientConfigManager::downloadRate() { return read(m_downloadRate, "downloadRate", "tv"); }

// Passing nullopt clears the cached value, which makes the next getter consult the user defaults
// again.
void VmpClientConfigManager::setUserLocate(std::optional<std::string> value) {
  std::lock_guard lock(m_mutex);
  m_userLocate = std::move(value);
}
void VmpClientConfigManager::setPlayRate(std::optional<std::string> value) {
  std::lock_guard lock(m_mutex);
  m_playRate = std::move(value);
}
void VmpClientConfigManager::setDownloadRate(std::optional<std::string> value) {
  std::lock_guard lock(m_mutex);
  m_downloadRate = std::move(value);
}
