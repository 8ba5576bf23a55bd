#pragma once
// The one place that names the application's folders and files: database,
// HTTP response cache, behaviour and crash logs, favourites, ad materials and
// the rating reminder's folder. Folders sit under Documents or Caches of the
// application home (platform/AppHome.h); the application type (1 iPad, 0
// iPhone, VMUtility_SystemInfo) picks the database file and the ad folder.
//
// Names given by callers (log, favourite and ad file names) must be plain
// file names: an empty name, ".", "..", or one holding "/" gives the empty
// path, so no caller can reach outside its folder.
//
// Path operations compose text only and may run on any thread. The shared
// object is made under a lock; making it creates the seven folders.

#include <memory>
#include <optional>
#include <string>

class VMLocalFilePathManager {
public:
  static std::shared_ptr<VMLocalFilePathManager> sharedInstance();
  static void releaseInstance();

  // Creates every folder (missing parents too), in the order: HTTP cache,
  // crash logs, database, ad materials, favourites, reminder, behaviour logs.
  void createPathsIfNotExists();
  bool createCacheFileRootPath();
  bool createCrashLogSavingDirectory();
  bool createDatabaseDirectory();
  bool createAdMaterialDirectory();
  bool createCollectDirectory();
  bool createMark4ReminderDir();
  bool createUBLogSavingDirectory();

  std::string dataBaseDictionary() const;
  std::string dataBaseFilePath() const;
  std::string oldDataBaseFilePath() const;
  std::string upgradeFilePath() const;
  bool deleteUpgradeFile(const std::string& unused = {}) const;
  std::string cacheFileRootPath() const;
  // VelHTTPCache/<md5 of the URL without "jk", "ver", "ta">.dat
  std::string cachePathWithReqUrl(const std::string& url) const;
  static std::string deleteParamForCachePath(const std::string& url);
  std::string crashLogSavingPath() const;
  std::string crashLogFullFileName(const std::string& name) const;
  std::string ubLogSavingPath() const;
  std::string ubLogFullFileName(const std::string& name) const;
  std::string collectDirectory() const;
  std::string collectPathWithFileName(const std::string& name) const;
  std::string adMaterialDirectory() const;
  std::string adMaterialPathWithFileName(const std::string& name) const;
  std::string mark4ReminderFileDirPath() const;
  std::string markReminderConfigFilepath() const;

  // A plain file name: not empty, not "." or "..", no "/" and no zero byte.
  static bool isPlainFileName(const std::string& name);

  // Backup exclusion: marks an existing item so that backups skip it (an
  // extended attribute on the stand-in platform). False when nothing is there
  // or the mark cannot be set (reported on the console).
  static bool addSkipBackupAttributeToItemAtString(const std::string& path);
  static bool addSkipBackupAttributeToItemAtURL(const std::string& file_url_or_path);
  static bool isExcludedFromBackup(const std::string& path);
  // Returns at once; on a background global queue marks Documents/<name>
  // (a plain name), or with no name every item directly inside Documents.
  static void setDocumentBackUpAttribute(const std::optional<std::string>& name);
  static constexpr const char* kBackupAttribute = "user.velmorin.exclude-from-backup";

private:
  VMLocalFilePathManager() = default;
  static std::string in(const std::string& folder, const std::string& name);
};
