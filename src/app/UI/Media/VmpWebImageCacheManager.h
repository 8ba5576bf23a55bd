#pragma once
// The in-app web page's picture plug-in: maps picture addresses of the page
// to files of the application's picture cache, fetching missing pictures.
// "webGetImageLocalPath" answers {argument + "path"} once the picture is on
// disk; "webGetImageListLocalPath" answers at once with {"loaded": the
// elements on disk, each with its "path"; "loading": the others} and fetches
// the others (the "Only" form does not fetch). Main thread (the picture
// loader's thread); answers come from its completions.

#include "app/UI/Media/VmpWebPluginBridge.h"

#include <memory>
#include <optional>
#include <string>

class VmpWebImageCacheManager : public VmpWebPlugin {
public:
  bool execute(const VmpWebCommand& command) override;
  // The cache file of `url`, or nothing without a disk cache.
  static std::optional<std::string> localPath(const std::string& url);
  static bool onDisk(const std::string& url);

private:
  void webGetImageLocalPath(const VmpWebCommand& command);
  void webGetImageListLocalPath(const VmpWebCommand& command, bool fetch);
};
