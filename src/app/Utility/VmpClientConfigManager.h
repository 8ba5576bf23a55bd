#pragma once
// The client configuration fetched once per launch (request key 1): the
// user-locate code "uc" sent with every web-API request and the default
// clarity codes for playing and downloading. The values persist in the user
// defaults ("uc", "playRate", "downloadRate"), so a launch without network
// uses the last ones; before any answer the defaults are "0", "tv", "tv".
// The getters run on the main thread and the web API's queues; the fields
// are written on the main queue.

#include "app/Utility/VmpFoundation.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VmpNetworkCacheConfigEntity;

class VmpClientConfigManager {
public:
  static constexpr std::uint64_t kRequestKey = 1;

  static std::shared_ptr<VmpClientConfigManager> sharedInstance();
  static void releaseInstance();

  // Sends key 1; an answer with a return object is stored on the main queue.
  void requestUserLocate();
  // Stores the "uc", "play" and "download" of the answer loaded as its
  // VMUseLocateEntity (a missing one removes the stored value). Main queue.
  void applyUserLocate(const pf::Value& answer);

  std::string userLocate();
  std::string playRate();
  std::string downloadRate();
  void setUserLocate(std::optional<std::string> value);
  void setPlayRate(std::optional<std::string> value);
  void setDownloadRate(std::optional<std::string> value);

private:
  VmpClientConfigManager() = default;
  std::string read(std::optional<std::string>& field, const char* key, const char* fallback);

  std::mutex m_mutex;
  std::optional<std::string> m_userLocate;   // guarded by m_mutex
  std::optional<std::string> m_playRate;     // guarded by m_mutex
  std::optional<std::string> m_downloadRate; // guarded by m_mutex
  // The cache rules' slot of the configuration; this class never sets it.
  std::shared_ptr<VmpNetworkCacheConfigEntity> m_downloadCacheConfig;
};
