#pragma once
// Keeps the ad configuration file: the stored copy (user defaults key
// kDefaultsKey) at start-up, a fresh one asked of the configuration server
// at start-up and on every move to the background and back. Only a network
// answer that carries a file replaces the current one; failures, cache
// answers and cancellations change nothing, so a configuration once had is
// never lost. Each update is stored, handed to the monitoring SDK (its
// mma_config) and announced with kUpdatedNotification.
//
// Threads: main thread only; the request's completion is re-posted to the
// main queue by the sender before it reaches onAnswer(). The shared instance
// is made under a lock.

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <functional>
#include <memory>
#include <string>

class VmpAdConfigFileManager : public std::enable_shared_from_this<VmpAdConfigFileManager> {
public:
  static constexpr const char* kDefaultsKey = "VMAdvtConfigFile";
  static constexpr const char* kUpdatedNotification = "vmpAdConfigFileUpdatedNotification";
  static constexpr std::uint64_t kRequestKey = 62;

  using Complete = std::function<void(const VMDisToUIDelegateEntity&)>;
  // Sends request key 62 with the query and "absoluteUrl"; calls `done` on
  // the main thread.
  using Sender = std::function<void(const pf::Dictionary& query, const pf::Dictionary& other, Complete done)>;

  struct Environment {
    pf::UserDefaults* defaults = nullptr;     // the standard defaults when null
    pf::NotificationCenter* center = nullptr; // the default center when null
    Sender sender;                            // the web API when empty
    std::string configUrl;                    // the configured endpoint when empty
  };

  // The application's manager; its creation runs loadConfigFile().
  static std::shared_ptr<VmpAdConfigFileManager> sharedInstance();
  static void releaseInstance();
  // The application's manager when the module's start made it, else null
  // (makes nothing, sends nothing).
  static std::shared_ptr<VmpAdConfigFileManager> existingInstance();
  // A manager of its own (tests); runs loadConfigFile().
  static std::shared_ptr<VmpAdConfigFileManager> create(Environment env);

  ~VmpAdConfigFileManager();
  VmpAdConfigFileManager(const VmpAdConfigFileManager&) = delete;
  VmpAdConfigFileManager& operator=(const VmpAdConfigFileManager&) = delete;

  std::shared_ptr<const VmpAdConfigFile> configFile() const { return m_configFile; }

  void refreshAdConfigFile();
  void loadConfigFile();
  // Takes a fresh file (ignored when null).
  void loadConfigFileEnd(const std::shared_ptr<VmpAdConfigFile>& file);
  void writeConfigFileToLocal();
  void loadLocalAdConfigFile();
  void configMonitorSDKURLInfNeed();
  pf::Dictionary p_configFileReqParams() const;
  // The answer of one refresh: only a network answer with a file is taken.
  void onAnswer(const VMDisToUIDelegateEntity& result);

  const std::string& configUrl() const { return m_env.configUrl; }

private:
  explicit VmpAdConfigFileManager(Environment env);

  Environment m_env;
  std::shared_ptr<VmpAdConfigFile> m_configFile;
};
