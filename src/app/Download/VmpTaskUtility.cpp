/*
 * Takes the info hash out of task URLs, rewrites such URLs, builds save paths and keeps the
 * download limit in the user defaults. The path functions build on one another: a device directory
 * plus the save folder name gives a root, and the review switch picks the root for new downloads.
 * Because the switch can change between calls, files already stored are looked for under both
 * roots.
 */
#include "app/Download/VmpTaskUtility.h"

#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"

#include <algorithm>
#include <cctype>

namespace {

// An empty folder returns the name alone, so no leading '/' turns it into an absolute path.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

} // namespace

std::optional<std::string> VmpTaskUtility::p2pHashIDFromVmpUrl(const std::string& url) {
  static constexpr std::string_view kPrefix = "vmp://";
  // The length is tested first, 6 + 40 = 46 characters, so the substr below always yields a full
  // 40.
  if (url.size() < kPrefix.size() + 40 || url.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string hash = url.substr(kPrefix.size(), 40);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
  return hash;
}

std::string VmpTaskUtility::addParamForP2pVmpUrl(const std::string& url, const std::string& mediaName,
                                                 const std::string& serialName) {
  std::string out = url + "|fn=" + mediaName + "|mn=" + serialName;
  // The search runs over the finished string, names included, and replaces one match at most.
  if (const auto at = out.find("vt=1"); at != std::string::npos) out.replace(at, 4, "vt=0");
  return out;
}

std::string VmpTaskUtility::getDownloadFileDocumentSavePath() {
  return join(VMUtility_File::iOSDocumentDirectory(), kSaveFolderName);
}

std::string VmpTaskUtility::getDownloadFileCacheSavePath() {
  return join(VMUtility_File::iOSCacheDirectory(), kSaveFolderName);
}

bool VmpTaskUtility::reviewModeOpen() { return VmpAppAuditService::sharedInstance()->auditIsOpened(); }

std::string VmpTaskUtility::getDownloadFileSavePath() {
  return reviewModeOpen() ? getDownloadFileCacheSavePath() : getDownloadFileDocumentSavePath();
}

std::string VmpTaskUtility::getDownloadFileSavePath(const std::string& folderName) {
  return join(getDownloadFileSavePath(), folderName);
}

std::string VmpTaskUtility::findDownloadFileSavePath(const std::string& folderName) {
  const std::string documents = join(getDownloadFileDocumentSavePath(), folderName);
  // With an empty name the joined path is the save folder itself, which may well exist, so it must
  // not count as a find.
  if (!folderName.empty() && VMUtility_File::fileExistsAtPath(documents)) return documents;
  const std::string caches = join(getDownloadFileCacheSavePath(), folderName);
  if (!folderName.empty() && VMUtility_File::fileExistsAtPath(caches)) return caches;
  return getDownloadFileSavePath(folderName);
}

bool VmpTaskUtility::isPlainFolderName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

void VmpTaskUtility::setMaxDownloadNumber(int32_t count) {
  auto& defaults = VmpAppStores::defaults();
  defaults.set(kMaxDownloadNumberKey, count);
  defaults.synchronize();
}

int32_t VmpTaskUtility::getMaxDownloadNumber() {
  const auto value = VmpAppStores::defaults().object(kMaxDownloadNumberKey);
  // Tests for a missing value rather than zero, so a stored 0 is returned as 0 and not replaced by
  // the default.
  if (value.is_nil()) {
    setMaxDownloadNumber(kDefaultMaxDownloadNumber);
    return kDefaultMaxDownloadNumber;
  }
  return static_cast<int32_t>(value.to_int());
}
