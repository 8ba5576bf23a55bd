/*
 * Adds up and empties picture folders on disk, and turns the byte total into a short text.
 * Measuring walks both stores and the old folders. A clear goes through one serial queue, ends
 * with the downloader store's completion, and finishes on the main queue, where the kept
 * completions run before the notification is posted. Two atomic flags let formatSize() answer at
 * once while either job is under way.
 */
#include "app/Utility/VmpImageCacheManager.h"

#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

std::uint64_t VmpFolderImageStore::diskSize() { return VmpImageCacheManager::sizeWithDirectory(m_folder); }

// Removes what is in the folder but keeps the folder itself. The work is done on the caller's
// thread, so `done` runs before this returns, also when the folder does not exist.
void VmpFolderImageStore::clearDisk(std::function<void()> done) {
  std::error_code ec;
  if (fs::is_directory(m_folder, ec)) {
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) fs::remove_all(entry.path(), ec);
  }
  if (done) done();
}

std::shared_ptr<VmpImageCacheManager> VmpImageCacheManager::sharedInstance() {
  static std::once_flag once;
  // The shared_ptr lives on the heap and is not deleted, so the manager outlasts static
  // destruction at exit.
  static std::shared_ptr<VmpImageCacheManager>* instance = nullptr;
  std::call_once(once, [] {
    const std::string caches = VMUtility_File::iOSCacheDirectory();
    // The first store is the picture loader's disk cache, set to Caches/images at start-up.
    instance = new std::shared_ptr<VmpImageCacheManager>(
        create(std::make_shared<VmpFolderImageStore>(caches + "/images"),
               std::make_shared<VmpFolderImageStore>(caches + "/VmpImageStore")));
  });
  return *instance;
}

std::shared_ptr<VmpImageCacheManager> VmpImageCacheManager::create(std::shared_ptr<VmpImageStore> downloaderCache,
                                                                   std::shared_ptr<VmpImageStore> secondCache) {
  // The constructor is private, so make_shared could not reach it.
  std::shared_ptr<VmpImageCacheManager> manager(new VmpImageCacheManager());
  manager->m_clearQueue = platform::dispatch::create_serial_queue("clear_image_cache");
  manager->m_downloaderCache = std::move(downloaderCache);
  manager->m_secondCache = std::move(secondCache);
  manager->initOldVersionImageCacheDirectory();
  return manager;
}

void VmpImageCacheManager::initOldVersionImageCacheDirectory() {
  const std::string docs = VMUtility_File::iOSDocumentDirectory();
  const std::string caches = VMUtility_File::iOSCacheDirectory();
  // The tests pick folders by position (0, 5 and 6), so keep the order.
  m_oldVersionCacheDiretory = {docs + "/ImageSaving/Image",   docs + "/ImageSaving/PosterImages",
                               caches + "/ImageSaving/PosterImages", caches + "/VelImageCache",
                               caches + "/VelImageCacheThumbnails", caches + "/ImageCache",
                               caches + "/WebImageThumbnails"};
}

std::uint64_t VmpImageCacheManager::sizeWithDirectory(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return 0;
  std::uint64_t total = 0;
  // Every item's own size, folders included (not following links).
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // lstat gives a link's own size, not its target's. The starting folder is not counted, only
    // what lies below it.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

std::uint64_t VmpImageCacheManager::oldVersionCacheSize() const {
  std::uint64_t total = 0;
  for (const auto& folder : m_oldVersionCacheDiretory) total += sizeWithDirectory(folder);
  return total;
}

std::uint64_t VmpImageCacheManager::totalImageCacheSize() {
  m_isInCalculating = true;
  const std::uint64_t total = m_downloaderCache->diskSize() + m_secondCache->diskSize() + oldVersionCacheSize();
  m_isInCalculating = false;
  return total;
}

std::string VmpImageCacheManager::formatBytes(std::uint64_t bytes) {
  // 12939428 bytes are about 12.34 MB; times ten and rounded up that is 124 tenths, "12.4MB".
  // 2097152 bytes give 20 tenths, which divide evenly by ten and print as "2MB".
  const float mb = static_cast<float>(static_cast<double>(bytes) / 1048576.0);
  if (bytes == 0 || mb <= 0.3f) return "0MB";
  const double tenths = std::ceil(static_cast<double>(mb) * 10.0);
  char text[64];
  if (std::fmod(tenths, 10.0) == 0.0) {
    std::snprintf(text, sizeof text, "%.0fMB", tenths / 10.0);
  } else {
    std::snprintf(text, sizeof text, "%.1fMB", tenths / 10.0);
  }
  return text;
}

std::string VmpImageCacheManager::formatSize() {
  // Checked before measuring, because totalImageCacheSize() raises the calculating flag itself.
  if (m_isInClearing || m_isInCalculating) return "0MB";
  return formatBytes(totalImageCacheSize());
}

void VmpImageCacheManager::formatSizeWithCallback(std::function<void(const std::string&)> callback) {
  if (!callback) return;
  // Only a weak reference waits in the queue: if the manager is gone by then, the callback is not
  // called.
  std::weak_ptr<VmpImageCacheManager> weak = shared_from_this();
  m_clearQueue->async([weak, callback = std::move(callback)] {
    auto self = weak.lock();
    if (!self) return;
    const std::string text = self->formatSize();
    platform::dispatch::main_queue()->async([callback, text] { callback(text); });
  });
}

void VmpImageCacheManager::clearOldVersionImageCache() const {
  for (const auto& folder : m_oldVersionCacheDiretory) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  }
}

void VmpImageCacheManager::clearImageCacheWithCompletion(std::function<void()> completion) {
  {
    // Stored before the flag is tested, so a request that joins a running clear is already in the
    // list when finishClear() copies it.
    std::lock_guard lock(m_mutex);
    m_callbacks.push_back(std::move(completion));
  }
  if (m_isInClearing.exchange(true)) return; // the running clear will call it
  // The strong reference travels through the blocks to finishClear(), so the manager lives until
  // the clear has ended.
  auto self = shared_from_this();
  m_clearQueue->async([self] {
    self->clearOldVersionImageCache();
    self->m_secondCache->clearDisk(nullptr);
    // Comes last because this store's completion is what ends the whole clear.
    self->m_downloaderCache->clearDisk(
        [self] { platform::dispatch::main_queue()->async([self] { self->finishClear(); }); });
  });
}

void VmpImageCacheManager::finishClear() {
  // Lowered before the callbacks run, so that one of them can start a new clear.
  m_isInClearing = false;
  std::vector<std::function<void()>> callbacks;
  {
    // The list is kept: earlier requests' blocks run again at every later
    // clear, until removeAllCallback().
    std::lock_guard lock(m_mutex);
    // Copied so the callbacks run without the lock; one that calls removeAllCallback() would
    // otherwise block on the mutex its own thread holds.
    callbacks = m_callbacks;
  }
  for (auto& callback : callbacks) {
    if (callback) callback();
  }
  VmpAppStores::center().post(kClearCompletedNotification);
}

void VmpImageCacheManager::removeAllCallback() {
  std::lock_guard lock(m_mutex);
  m_callbacks.clear();
}
