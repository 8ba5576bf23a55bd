#pragma once
// The in-app web page's picture plug-in: maps picture addresses of the page
// to files of the application's picture cache, fetching missing pictures.
// "webGetImageLocalPath" answers {argument + "path"} once the picture is on
// disk; "webGetImageListLocalPath" answers at once with {"loaded": the
// elements on disk, each with its "path"; "loading": the others} and fetches
// the others (the "Only" form does not fetch). Calls arrive on the main
// thread; the disk look-ups run on the plug-in's serial queue, and the
// fetches and answers go back to the main queue (the picture loader and the
// web view are main-thread objects).

#include "app/UI/Media/VmpWebPluginBridge.h"
#include "platform/Queue.h"

#include <memory>
#include <optional>
#include <string>

class VmpWebImageCacheManager : public VmpWebPlugin {
public:
  bool execute(const VmpWebCommand& command) override;
  // The cache file of `url` in the picture cache's `folder`, or nothing
  // without a disk cache.
  static std::optional<std::string> localPath(const std::string& folder, const std::string& url);
  static bool onDisk(const std::string& folder, const std::string& url);
  // The plug-in's serial queue (tests wait on it).
  static const std::shared_ptr<platform::dispatch::Queue>& queue();

private:
  void webGetImageLocalPath(const VmpWebCommand& command, const std::string& folder);
  void webGetImageListLocalPath(const VmpWebCommand& command, const std::string& folder, bool fetch);
};
