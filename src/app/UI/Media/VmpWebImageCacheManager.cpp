#include "app/UI/Media/VmpWebImageCacheManager.h"

#include "platform/ui/ImageDownloader.h"

#include <filesystem>

namespace pfd = platform::foundation;
namespace pui = platform::ui;

namespace {

// Waits for one picture and answers its call.
class Waiter : public pui::ImageDownloadObserver {
public:
  Waiter(std::weak_ptr<VmpWebPlugin> plugin, pfd::Dictionary argument, std::string callbackId, std::string url)
      : m_plugin(std::move(plugin)), m_argument(std::move(argument)), m_callbackId(std::move(callbackId)),
        m_url(std::move(url)) {}
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>&) override { answer(); }
  void imageDownloaderDidFail(const std::string&, const std::string&) override { answer(); }
  void answer() {
    auto plugin = m_plugin.lock();
    const auto path = VmpWebImageCacheManager::localPath(m_url);
    if (plugin && path) {
      m_argument["path"] = pfd::Value(*path);
      plugin->sendSuccess(m_callbackId, m_argument);
    }
    s_waiting.erase(this);
  }
  static inline std::map<const Waiter*, std::shared_ptr<Waiter>> s_waiting;

private:
  std::weak_ptr<VmpWebPlugin> m_plugin;
  pfd::Dictionary m_argument;
  std::string m_callbackId, m_url;
};

class Prefetch : public pui::ImageDownloadObserver {
public:
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>&) override {}
  void imageDownloaderDidFail(const std::string&, const std::string&) override {}
};

std::optional<std::string> imageOf(const pfd::Value& element) {
  const auto* d = element.if_dictionary();
  if (!d) return std::nullopt;
  auto it = d->find("image");
  if (it == d->end() || !it->second.if_string()) return std::nullopt;
  return *it->second.if_string();
}

} // namespace

std::optional<std::string> VmpWebImageCacheManager::localPath(const std::string& url) {
  const auto& folder = pui::ImageDownloader::shared().diskCacheFolder();
  if (folder.empty() || url.empty()) return std::nullopt;
  return folder + "/" + pui::ImageDownloader::cacheKey(url);
}

bool VmpWebImageCacheManager::onDisk(const std::string& url) {
  const auto path = localPath(url);
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

bool VmpWebImageCacheManager::execute(const VmpWebCommand& command) {
  if (command.action == "webGetImageLocalPath")
    webGetImageLocalPath(command);
  else if (command.action == "webGetImageListLocalPath")
    webGetImageListLocalPath(command, true);
  else if (command.action == "webOnlyGetImageListLocalPath")
    webGetImageListLocalPath(command, false);
  else
    return false;
  return true;
}

void VmpWebImageCacheManager::webGetImageLocalPath(const VmpWebCommand& command) {
  if (command.arguments.empty()) return;
  const auto url = imageOf(command.arguments[0]);
  if (!url) return;
  const pfd::Dictionary argument = *command.arguments[0].if_dictionary();
  auto waiter = std::make_shared<Waiter>(shared_from_this(), argument, command.callbackId, *url);
  if (onDisk(*url)) {
    waiter->answer();
    return;
  }
  Waiter::s_waiting[waiter.get()] = waiter;
  if (pui::ImageDownloader::shared().imageForURL(*url, waiter)) waiter->answer();
}

void VmpWebImageCacheManager::webGetImageListLocalPath(const VmpWebCommand& command, bool fetch) {
  const auto* list = command.arguments.empty() ? nullptr : command.arguments[0].if_array();
  if (!list || list->empty()) return;
  pfd::Array loaded, loading;
  std::vector<std::string> missing;
  for (const auto& element : *list) {
    const auto url = imageOf(element);
    if (!url) continue;
    if (onDisk(*url)) {
      pfd::Dictionary answer = *element.if_dictionary();
      answer["path"] = pfd::Value(*localPath(*url));
      loaded.push_back(pfd::Value(std::move(answer)));
    } else {
      loading.push_back(element);
      missing.push_back(*url);
    }
  }
  if (fetch) {
    // The prefetch: nobody waits for these, but they land in the cache.
    static const auto s_prefetch = std::make_shared<Prefetch>();
    for (const auto& url : missing) pui::ImageDownloader::shared().imageForURL(url, s_prefetch);
  }
  sendSuccess(command.callbackId, {{"loaded", pfd::Value(std::move(loaded))}, {"loading", pfd::Value(std::move(loading))}});
}
