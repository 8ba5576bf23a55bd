/*
 * Answers a web page's questions about where its pictures lie on disk. execute runs on the main
 * thread, picks the action and moves the work to a serial queue; the look-ups there then hop back
 * to the main queue, where the downloader is called and the page is answered. A single picture
 * that is missing gets a Waiter, which answers when the download ends, while a list is answered
 * without waiting and its missing pictures are merely requested.
 */
#include "app/UI/Media/VmpWebImageCacheManager.h"

#include "platform/Dispatch.h"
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
  // Load and failure both end the wait, so both go through answer, which also releases the waiter.
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>&) override { answer(); }
  void imageDownloaderDidFail(const std::string&, const std::string&) override { answer(); }
  void answer() {
    auto plugin = m_plugin.lock();
    const auto path = VmpWebImageCacheManager::localPath(pui::ImageDownloader::shared().diskCacheFolder(), m_url);
    if (plugin && path) {
      m_argument["path"] = pfd::Value(*path);
      plugin->sendSuccess(m_callbackId, m_argument);
    }
    // Has to be the last step: the map may hold the final reference, so no member may be touched
    // afterwards. For a waiter that was never registered this does nothing.
    s_waiting.erase(this);
  }
  // Keeps waiters alive between request and answer. The raw address is the key so that a waiter
  // can remove itself.
  static inline std::map<const Waiter*, std::shared_ptr<Waiter>> s_waiting;

private:
  std::weak_ptr<VmpWebPlugin> m_plugin;
  pfd::Dictionary m_argument;
  std::string m_callbackId, m_url;
};

// Does nothing on either outcome; it stands in as the observer where only the download itself
// matters.
class Prefetch : public pui::ImageDownloadObserver {
public:
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>&) override {}
  void imageDownloaderDidFail(const std::string&, const std::string&) override {}
};

// A result also proves that the element is a dictionary, which lets callers dereference
// if_dictionary() without another test.
std::optional<std::string> imageOf(const pfd::Value& element) {
  const auto* d = element.if_dictionary();
  if (!d) return std::nullopt;
  auto it = d->find("image");
  if (it == d->end() || !it->second.if_string()) return std::nullopt;
  return *it->second.if_string();
}

} // namespace

std::optional<std::string> VmpWebImageCacheManager::localPath(const std::string& folder, const std::string& url) {
  if (folder.empty() || url.empty()) return std::nullopt;
  // The downloader's own key names the file: folder "/c" and key "k" give "/c/k". The file need
  // not exist.
  return folder + "/" + pui::ImageDownloader::cacheKey(url);
}

bool VmpWebImageCacheManager::onDisk(const std::string& folder, const std::string& url) {
  const auto path = localPath(folder, url);
  std::error_code ec;
  // The error_code form reports a file system error as false instead of throwing on the queue.
  return path && std::filesystem::is_regular_file(*path, ec);
}

const std::shared_ptr<platform::dispatch::Queue>& VmpWebImageCacheManager::queue() {
  // One queue for all instances of the plug-in, created at first use.
  static const auto s_queue = platform::dispatch::create_serial_queue("VmpWebImageCacheManager");
  return s_queue;
}

bool VmpWebImageCacheManager::execute(const VmpWebCommand& command) {
  bool fetch = true;
  if (command.action == "webGetImageLocalPath" || command.action == "webGetImageListLocalPath") {
  } else if (command.action == "webOnlyGetImageListLocalPath") {
    fetch = false;
  } else {
    // Unknown actions are refused before anything is queued. True means the action was accepted,
    // not that an answer will follow.
    return false;
  }
  std::weak_ptr<VmpWebPlugin> weak = shared_from_this();
  // The cache folder is read here, on the calling thread, and travels by value, so the queue never
  // touches the downloader. The command is copied because the caller's reference may be gone by
  // then.
  queue()->async([weak, command, fetch, folder = pui::ImageDownloader::shared().diskCacheFolder()] {
    auto plugin = std::static_pointer_cast<VmpWebImageCacheManager>(weak.lock());
    if (!plugin) return;
    if (command.action == "webGetImageLocalPath")
      plugin->webGetImageLocalPath(command, folder);
    else
      plugin->webGetImageListLocalPath(command, folder, fetch);
  });
  return true;
}

// On the plug-in's queue.
void VmpWebImageCacheManager::webGetImageLocalPath(const VmpWebCommand& command, const std::string& folder) {
  if (command.arguments.empty()) return;
  const auto url = imageOf(command.arguments[0]);
  if (!url) return;
  const pfd::Dictionary argument = *command.arguments[0].if_dictionary();
  const bool cached = onDisk(folder, *url);
  std::weak_ptr<VmpWebPlugin> weak = shared_from_this();
  platform::dispatch::main_queue()->async([weak, argument, id = command.callbackId, url = *url, cached] {
    auto waiter = std::make_shared<Waiter>(weak, argument, id, url);
    if (cached) {
      waiter->answer();
      return;
    }
    // Registered before the request, so that an answer given during the call finds the entry to
    // erase; added later, it would stay in the map.
    Waiter::s_waiting[waiter.get()] = waiter;
    // A picture returned directly needs no waiting, so the answer goes out at once.
    if (pui::ImageDownloader::shared().imageForURL(url, waiter)) waiter->answer();
  });
}

// On the plug-in's queue.
void VmpWebImageCacheManager::webGetImageListLocalPath(const VmpWebCommand& command, const std::string& folder,
                                                       bool fetch) {
  const auto* list = command.arguments.empty() ? nullptr : command.arguments[0].if_array();
  if (!list || list->empty()) return;
  pfd::Array loaded, loading;
  std::vector<std::string> missing;
  for (const auto& element : *list) {
    const auto url = imageOf(element);
    // Elements without a picture address appear in neither list: of three elements, one cached,
    // one missing and one without "image", the page gets one loaded and one loading.
    if (!url) continue;
    if (onDisk(folder, *url)) {
      // Starts from a copy of the page's element, so its other keys come back unchanged beside
      // "path".
      pfd::Dictionary answer = *element.if_dictionary();
      answer["path"] = pfd::Value(*localPath(folder, *url));
      loaded.push_back(pfd::Value(std::move(answer)));
    } else {
      loading.push_back(element);
      missing.push_back(*url);
    }
  }
  pfd::Dictionary result{{"loaded", pfd::Value(std::move(loaded))}, {"loading", pfd::Value(std::move(loading))}};
  std::weak_ptr<VmpWebPlugin> weak = shared_from_this();
  platform::dispatch::main_queue()->async(
      [weak, id = command.callbackId, result = std::move(result), missing = std::move(missing), fetch] {
        if (fetch) {
          // The prefetch: nobody waits for these, but they land in the cache.
          static const auto s_prefetch = std::make_shared<Prefetch>();
          // Runs even if the plug-in is gone by now, since the pictures go to the shared cache;
          // only the answer below needs the plug-in.
          for (const auto& url : missing) pui::ImageDownloader::shared().imageForURL(url, s_prefetch);
        }
        if (auto plugin = weak.lock()) plugin->sendSuccess(id, result);
      });
}
