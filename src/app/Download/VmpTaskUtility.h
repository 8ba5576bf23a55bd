#pragma once
// Small operations the download side shares: the info hash inside a task
// URL, decorating a task URL, where downloads lie on the device, and the
// user's limit of simultaneous downloads.
//
// Save folders: every download lives in a folder named by its info hash
// inside "velmorinVideo", under Documents, or under Caches while the
// review-status switch is open (asked afresh on every call).
//
// Stateless apart from the user defaults (VmpAppStores::defaults()); any
// thread.

#include <cstdint>
#include <optional>
#include <string>

class VmpTaskUtility {
public:
  static constexpr const char* kSaveFolderName = "velmorinVideo";
  static constexpr const char* kMaxDownloadNumberKey = "MaxDownloadNumber";
  static constexpr int32_t kDefaultMaxDownloadNumber = 2;

  // The 40 characters after "vmp://" in lower case, when the text begins
  // with "vmp://" and has at least 46 characters.
  static std::optional<std::string> p2pHashIDFromVmpUrl(const std::string& url);
  // "<url>|fn=<media name>|mn=<serial name>", then the first "vt=1" becomes "vt=0".
  static std::string addParamForP2pVmpUrl(const std::string& url, const std::string& mediaName,
                                          const std::string& serialName);
  static std::string getDownloadFileDocumentSavePath();
  static std::string getDownloadFileCacheSavePath();
  static std::string getDownloadFileSavePath();
  static std::string getDownloadFileSavePath(const std::string& folderName);
  // Where the files of a stored task lie: under the Documents save folder
  // when something exists there, else under the Caches save folder when
  // something exists there (a task saved in review mode), else the folder
  // new downloads would use.
  static std::string findDownloadFileSavePath(const std::string& folderName);
  // Whether a stored name (an info hash from a row or a user default) can
  // name a save folder without leaving the save folder: not empty, no '/',
  // not "." or "..". Folders are deleted only for such names.
  static bool isPlainFolderName(const std::string& name);
  static void setMaxDownloadNumber(int32_t count);
  // The stored limit; on first use stores and returns 2.
  static int32_t getMaxDownloadNumber();
  // Whether the review-status switch is open (new downloads go to Caches).
  static bool reviewModeOpen();
};
