/*
 * Composes the application's paths and creates the folders behind them. sharedInstance() makes the
 * object on first use and runs folder creation before handing it out. The object holds no data:
 * each path is built anew from Documents or Caches, and names from callers pass through in(),
 * which answers with an empty path for a refused name. Response cache paths are made by stripping
 * some URL parameters and hashing the rest. The backup marks are static and need no instance.
 */
#include "app/Utility/VMLocalFilePathManager.h"

#include "app/Utility/VMMD5Generator.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/PlatformLog.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/xattr.h>

namespace pf = platform::foundation;

namespace {

// The mutex and the slot below are never destroyed, so code still running at process exit can use
// them.
std::mutex& instance_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VMLocalFilePathManager>& instance_slot() {
  static auto* slot = new std::shared_ptr<VMLocalFilePathManager>();
  return *slot;
}

std::string documents() { return VMUtility_File::iOSDocumentDirectory(); }
std::string caches() { return VMUtility_File::iOSCacheDirectory(); }

} // namespace

std::shared_ptr<VMLocalFilePathManager> VMLocalFilePathManager::sharedInstance() {
  std::lock_guard lock(instance_mutex());
  auto& slot = instance_slot();
  if (!slot) {
    // The constructor is private, so std::make_shared could not call it.
    slot.reset(new VMLocalFilePathManager());
    // Runs with the lock held, so no other thread gets the object before folder creation has been
    // tried. Nothing called from here may use sharedInstance(): the mutex is not recursive and
    // would deadlock.
    slot->createPathsIfNotExists();
  }
  return slot;
}

void VMLocalFilePathManager::releaseInstance() {
  std::lock_guard lock(instance_mutex());
  // Drops only the slot's reference. Callers that hold the pointer keep a working object, and the
  // next sharedInstance() makes a new one and goes through the folders again.
  instance_slot().reset();
}

// A zero byte is refused because a std::string can carry one, while system calls taking C strings
// would cut the path there.
bool VMLocalFilePathManager::isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string VMLocalFilePathManager::in(const std::string& folder, const std::string& name) {
  return isPlainFileName(name) ? folder + "/" + name : std::string();
}

void VMLocalFilePathManager::createPathsIfNotExists() {
  createCacheFileRootPath();
  createCrashLogSavingDirectory();
  createDatabaseDirectory();
  createAdMaterialDirectory();
  createCollectDirectory();
  createMark4ReminderDir();
  createUBLogSavingDirectory();
}

bool VMLocalFilePathManager::createCacheFileRootPath() { return VMUtility_File::createDirectory(cacheFileRootPath()); }
bool VMLocalFilePathManager::createCrashLogSavingDirectory() {
  return VMUtility_File::createDirectory(crashLogSavingPath());
}
bool VMLocalFilePathManager::createDatabaseDirectory() { return VMUtility_File::createDirectory(dataBaseDictionary()); }
bool VMLocalFilePathManager::createAdMaterialDirectory() {
  return VMUtility_File::createDirectory(adMaterialDirectory());
}
bool VMLocalFilePathManager::createCollectDirectory() { return VMUtility_File::createDirectory(collectDirectory()); }
bool VMLocalFilePathManager::createMark4ReminderDir() {
  return VMUtility_File::createDirectory(mark4ReminderFileDirPath());
}
bool VMLocalFilePathManager::createUBLogSavingDirectory() { return VMUtility_File::createDirectory(ubLogSavingPath()); }

// Type 0 keeps its database in a subfolder of its own; other types use Documents itself. With the
// file name chosen below, type 0 gives Documents/iphoneDB/vmIphone.db.sqlite and type 1 gives
// Documents/iVelmorinPad.db.sqlite.
std::string VMLocalFilePathManager::dataBaseDictionary() const {
  return VMUtility_SystemInfo::currentAppType() != 0 ? documents() : documents() + "/iphoneDB";
}

std::string VMLocalFilePathManager::dataBaseFilePath() const {
  return dataBaseDictionary() + "/" +
         (VMUtility_SystemInfo::currentAppType() == 1 ? "iVelmorinPad.db.sqlite" : "vmIphone.db.sqlite");
}

std::string VMLocalFilePathManager::oldDataBaseFilePath() const { return documents() + "/history.db.sqlite"; }
std::string VMLocalFilePathManager::upgradeFilePath() const { return documents() + "/UpgradeDate"; }
bool VMLocalFilePathManager::deleteUpgradeFile(const std::string&) const {
  return VMUtility_File::deleteFile(upgradeFilePath());
}
std::string VMLocalFilePathManager::cacheFileRootPath() const { return caches() + "/VelHTTPCache"; }

std::string VMLocalFilePathManager::deleteParamForCachePath(const std::string& url) {
  std::string text = url;
  for (const char* name : {"jk", "ver", "ta"}) {
    const std::string q = std::string("?") + name + "=";
    const std::string a = std::string("&") + name + "=";
    // Searched afresh for each name, because an earlier removal can move a parameter to the front:
    // "?jk=1&ver=2" becomes "?ver=2", which then matches the "?" form.
    const size_t at_q = text.find(q);
    const size_t at_a = text.find(a);
    if (at_q != std::string::npos && at_a == std::string::npos) {
      const size_t next = text.find('&', at_q + 1);
      if (next != std::string::npos) {
        text.erase(at_q + 1, next - at_q); // the "?" stays, the next parameter follows it
      } else {
        // It was the sole parameter, so the "?" goes with it.
        text.erase(at_q);
      }
    } else if (at_a != std::string::npos && at_q == std::string::npos) {
      const size_t next = text.find('&', at_a + 1);
      // The following "&" stays and joins the next parameter to what came before.
      text.erase(at_a, next == std::string::npos ? std::string::npos : next - at_a);
    }
  }
  return text;
}

// URLs that differ only in the removed parameters share one file. Changing the stripping or the
// digest would leave files already cached under names that are no longer looked up. The path is
// empty when no digest can be made.
std::string VMLocalFilePathManager::cachePathWithReqUrl(const std::string& url) const {
  const auto digest = VMMD5Generator().caculateMD5String(deleteParamForCachePath(url));
  if (!digest) return {};
  return cacheFileRootPath() + "/" + *digest + ".dat";
}

std::string VMLocalFilePathManager::crashLogSavingPath() const { return caches() + "/CrashLog"; }
std::string VMLocalFilePathManager::crashLogFullFileName(const std::string& name) const {
  return in(crashLogSavingPath(), name);
}
std::string VMLocalFilePathManager::ubLogSavingPath() const { return caches() + "/UBLog"; }
std::string VMLocalFilePathManager::ubLogFullFileName(const std::string& name) const {
  return in(ubLogSavingPath(), name);
}
std::string VMLocalFilePathManager::collectDirectory() const { return caches() + "/Favorite"; }
std::string VMLocalFilePathManager::collectPathWithFileName(const std::string& name) const {
  return in(collectDirectory(), name);
}
std::string VMLocalFilePathManager::adMaterialDirectory() const {
  return caches() + (VMUtility_SystemInfo::currentAppType() == 1 ? "/ADCache" : "/ADMaterials");
}
std::string VMLocalFilePathManager::adMaterialPathWithFileName(const std::string& name) const {
  return in(adMaterialDirectory(), name);
}
std::string VMLocalFilePathManager::mark4ReminderFileDirPath() const { return documents() + "/mark4reminder"; }
std::string VMLocalFilePathManager::markReminderConfigFilepath() const {
  return mark4ReminderFileDirPath() + "/mark4reminder.plist";
}

bool VMLocalFilePathManager::addSkipBackupAttributeToItemAtString(const std::string& path) {
  return addSkipBackupAttributeToItemAtURL(path);
}

bool VMLocalFilePathManager::addSkipBackupAttributeToItemAtURL(const std::string& file_url_or_path) {
  std::string path = file_url_or_path;
  if (path.rfind("file://", 0) == 0) path.erase(0, 7);
  if (path.empty() || !VMUtility_File::fileExistsAtPath(path)) return false;
  const char one = 1;
  // This call acts on a symbolic link itself, not on its target. Flags of 0 mean create or
  // replace, so an item may be marked again.
  if (::lsetxattr(path.c_str(), kBackupAttribute, &one, 1, 0) != 0) {
    const size_t slash = path.rfind('/');
    platform::PlatformLog::write("Error excluding " + path.substr(slash == std::string::npos ? 0 : slash + 1) +
                                 " from backup " + std::strerror(errno));
    return false;
  }
  return true;
}

bool VMLocalFilePathManager::isExcludedFromBackup(const std::string& path) {
  char value = 0;
  // The buffer holds one byte: a missing attribute or a longer value makes the call fail, and both
  // count as not excluded.
  return ::lgetxattr(path.c_str(), kBackupAttribute, &value, 1) == 1 && value == 1;
}

void VMLocalFilePathManager::setDocumentBackUpAttribute(const std::optional<std::string>& name) {
  const std::string folder = documents();
  // The block runs after this function has returned, so it captures the folder and the name by
  // value.
  platform::dispatch::global_queue(platform::dispatch::Priority::kBackground)->async([folder, name] {
    // An empty name is treated like no name and marks all entries.
    if (name && !name->empty()) {
      if (isPlainFileName(*name)) addSkipBackupAttributeToItemAtString(folder + "/" + *name);
      // Returns even when the name was refused; otherwise a bad name would end up marking the
      // whole folder.
      return;
    }
    const auto entries = VMUtility_File::GetAllFiles(folder);
    if (!entries) return;
    // Results are ignored, so an item that cannot be marked does not stop the others.
    for (const auto& entry : *entries) addSkipBackupAttributeToItemAtString(folder + "/" + entry);
  });
}
