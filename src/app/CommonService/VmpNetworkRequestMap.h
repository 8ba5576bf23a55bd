#pragma once
// The request-key table: for every web-API request key, the distribute
// class that prepares and delivers it, the entity class its reply becomes,
// its base URL (plain HTTP, the host of one host role and a path; empty for
// keys whose caller passes "absoluteUrl") and, for some keys, the service
// class that runs it. Classes are named by text and resolved through their
// registries (VMEntityRegistry, VMNetWorkServiceBase, VMDistributeBase).
//
// Host names are deployment settings ("api_<role>_host", host[:port]); the
// URL of a key is built from the settings when it is looked up, so a test or
// tool that loads settings first sees its own hosts. The API hosts' names
// begin with "p", which the review-mode switch of the network interface
// relies on.
//
// Filled once, then only read: thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

enum class VmpHostRole {
  kNone, kConfig, kMedia, kVideo, kSearch, kSite, kUser, kLive, kAggregate, kPush,
  kHotApp, kAdConfig, kRating, kUpgrade, kAdNetwork,
};

struct VmpRequestBody {
  std::string distributeClass;
  std::string entityClass;
  std::string requestUrl;                  // "" for the absolute-URL keys
  std::optional<std::string> serviceClass; // the fourth entry
};

class VmpNetworkRequestMap {
public:
  static std::shared_ptr<VmpNetworkRequestMap> sharedInstance();
  static void releaseInstance();

  // The registration of `key`, or nullopt for a key the table does not hold.
  std::optional<VmpRequestBody> getRequestBody(uint64_t key) const;
  static std::string IntToString(uint64_t key) { return std::to_string(key); }
  size_t count() const { return m_requestBodyDic.size(); }

  // The setting that names a role's host, and the host it names.
  static const char* settingForRole(VmpHostRole role);
  static std::string hostForRole(VmpHostRole role);
  // "http://" + host of the role + path; "" for kNone.
  static std::string urlFor(VmpHostRole role, const std::string& path);

private:
  struct Entry {
    std::string distributeClass;
    std::string entityClass;
    VmpHostRole role = VmpHostRole::kNone;
    std::string path;
    std::optional<std::string> serviceClass;
  };

  VmpNetworkRequestMap();
  void loadRequestKeyAndObject();
  void setMapObject(const std::string& distribute, const std::string& entity, VmpHostRole role, std::string path,
                    uint64_t key, std::optional<std::string> service = std::nullopt);

  std::map<std::string, Entry> m_requestBodyDic; // key text -> entry; constant after construction
};
