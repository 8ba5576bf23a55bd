#pragma once
// The ad-material cache: which material files are on disk (the AdvtMaterial
// table), batch downloads of missing ones checked against their MD5,
// removal of files older than 30 days or lost at start-up, and the default
// materials of the application's resources in review mode.
//
// Files live in the ad-material folder under their file name (the URL's
// last part; two URLs with the same last part share one file); a download
// is written to "<name>.tmp" and moved to the name when complete. At most
// one batch runs at a time; a material is queued once however often it is
// asked for.
//
// Threads: main thread only; the batch downloader calls back on the thread
// that began the pass (the main queue). The environment's hooks replace the
// folder, table, clock, review switch and downloader for tests.

#include "app/CommonService/Advt/VmpAdMaterial.h"
#include "app/Utility/DLActorDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DLActor;
class DLActorData;
class VmpDownloadAdFileVerifier;

class VmpAdvtMaterialManager : public DLActorDelegate, public std::enable_shared_from_this<VmpAdvtMaterialManager> {
public:
  static constexpr double kExpirySeconds = 2592000; // 30 days
  static constexpr const char* kDefaultListResource = "auditMaterials";

  struct Store {
    std::function<std::vector<VmpAdMaterialRecord>()> readAll;
    std::function<void(const VmpAdMaterialRecord&)> add;
    std::function<void(const std::string& url)> remove;
  };
  // Starts a batch over the items with the verifier; events come back to
  // the delegate on the main thread. Returns the running downloader (or
  // nullptr when the hook runs the batch itself).
  using Downloader = std::function<std::shared_ptr<DLActor>(std::vector<std::shared_ptr<DLActorData>> items,
                                                            std::shared_ptr<VmpDownloadAdFileVerifier> verifier,
                                                            std::weak_ptr<DLActorDelegate> delegate)>;
  struct Environment {
    std::string directory;               // the ad-material folder when empty
    std::optional<Store> store;          // the AdvtMaterial table when unset
    std::function<double()> now;         // wall-clock seconds when empty
    std::function<bool()> isAuditing;    // the review switch when empty
    Downloader downloader;               // the batch downloader when empty
    std::optional<std::vector<std::shared_ptr<VmpAdMaterial>>> defaults; // the resource list when unset
    std::string resourceDirectory;       // the bundle's resources when empty
  };

  static std::shared_ptr<VmpAdvtMaterialManager> sharedInstance();
  static void releaseInstance();
  static std::shared_ptr<VmpAdvtMaterialManager> create(Environment env);

  void loadAllAdvtMaterials();

  std::shared_ptr<VmpAdMaterial> getAdMaterialWithURL(const std::optional<std::string>& url) const;
  std::optional<std::string> getAdMaterialFilePathWithURL(const std::string& url) const;
  std::string getAdMaterialFilePathWithFileName(const std::string& name) const;
  static std::string fileNameWithURL(const std::string& url) { return VmpAdMaterial::fileNameWithURL(url); }

  void downloadAdMaterial(const std::shared_ptr<VmpAdMaterial>& material);
  void downloadAdMaterials(const std::vector<std::shared_ptr<VmpAdMaterial>>& materials);
  void addAdMaterial(const std::shared_ptr<VmpAdMaterial>& material);
  void deleteAdMaterial(const std::string& url);
  bool isAuditing() const;

  const std::vector<std::shared_ptr<VmpAdMaterial>>& allAdvtMaterials() const { return m_allAdvtMaterials; }
  const std::vector<std::shared_ptr<VmpAdMaterial>>& defaultAdvtMaterials() const { return m_defaultAdvtMaterials; }
  const std::vector<std::shared_ptr<VmpAdMaterial>>& needDownloadAdvtMaterials() const { return m_queue; }
  bool isDownloading() const { return m_isDownloading; }
  const std::string& directory() const { return m_env.directory; }

  // DLActorDelegate
  void downloadOneDataFinished(const DLActorEvent& event) override;
  void downloadOneDataFailed(const DLActorEvent& event) override;
  void downloadFinished(const DLActorEvent& event) override;
  void downloadFailed(const DLActorEvent& event) override;

private:
  explicit VmpAdvtMaterialManager(Environment env);
  void queue(const std::shared_ptr<VmpAdMaterial>& material);
  void beginDownload();
  void removeFromQueue(const DLActorEvent& event);
  bool isExpired(const std::string& path) const;
  void loadDefaults();
  void copyDefaultsForReview() const;

  Environment m_env;
  std::vector<std::shared_ptr<VmpAdMaterial>> m_allAdvtMaterials;
  std::vector<std::shared_ptr<VmpAdMaterial>> m_defaultAdvtMaterials;
  std::vector<std::shared_ptr<VmpAdMaterial>> m_queue;
  std::shared_ptr<DLActor> m_downloadActor;
  bool m_isDownloading = false;
};
