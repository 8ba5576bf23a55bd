#pragma once
// Measures and clears every picture store of the application for the
// settings screen: the image downloader's disk cache, the second image
// cache, and the seven folders earlier versions kept pictures in. Work runs
// on the serial queue "clear_image_cache"; results, completions and
// "VmpClearImageCacheCompleted" come on the main queue. Every completion
// handed to a clear runs at the end of the clear that is running or starts,
// and again at the end of every later clear until removeAllCallback().

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}

// A picture store as the manager uses it.
class VmpImageStore {
public:
  virtual ~VmpImageStore() = default;
  virtual std::uint64_t diskSize() = 0;
  // Clears the store; `done` runs when it has finished (any thread).
  virtual void clearDisk(std::function<void()> done) = 0;
};

// A store kept as files in one folder.
class VmpFolderImageStore : public VmpImageStore {
public:
  explicit VmpFolderImageStore(std::string folder) : m_folder(std::move(folder)) {}
  std::uint64_t diskSize() override;
  void clearDisk(std::function<void()> done) override;
  const std::string& folder() const { return m_folder; }

private:
  const std::string m_folder;
};

class VmpImageCacheManager : public std::enable_shared_from_this<VmpImageCacheManager> {
public:
  static constexpr const char* kClearCompletedNotification = "VmpClearImageCacheCompleted";

  // The shared manager over the application's stores (folders in Caches).
  static std::shared_ptr<VmpImageCacheManager> sharedInstance();
  static std::shared_ptr<VmpImageCacheManager> create(std::shared_ptr<VmpImageStore> downloaderCache,
                                                      std::shared_ptr<VmpImageStore> secondCache);

  std::uint64_t totalImageCacheSize();
  std::uint64_t oldVersionCacheSize() const;
  // Sum of the sizes of every item below a folder; 0 when it is no folder.
  static std::uint64_t sizeWithDirectory(const std::string& path);
  // "0MB" while measuring or clearing, for nothing or at most 0.3 MB;
  // otherwise the MB rounded up to one decimal ("12.4MB", "2MB").
  std::string formatSize();
  static std::string formatBytes(std::uint64_t bytes);
  // Measures on the clear queue, answers on the main queue; a missing
  // callback measures nothing.
  void formatSizeWithCallback(std::function<void(const std::string&)> callback);
  bool canClearSize() const { return !m_isInCalculating && !m_isInClearing; }
  void clearImageCacheWithCompletion(std::function<void()> completion);
  void clearOldVersionImageCache() const;
  void removeAllCallback();

  bool isInCalculating() const { return m_isInCalculating; }
  bool isInClearing() const { return m_isInClearing; }
  const std::vector<std::string>& oldVersionCacheDiretory() const { return m_oldVersionCacheDiretory; }

private:
  VmpImageCacheManager() = default;
  void initOldVersionImageCacheDirectory();
  void finishClear();

  std::shared_ptr<platform::dispatch::Queue> m_clearQueue;
  std::shared_ptr<VmpImageStore> m_downloaderCache;
  std::shared_ptr<VmpImageStore> m_secondCache;
  std::vector<std::string> m_oldVersionCacheDiretory;
  std::atomic<bool> m_isInCalculating{false};
  std::atomic<bool> m_isInClearing{false};
  std::mutex m_mutex;
  std::vector<std::function<void()>> m_callbacks; // guarded by m_mutex
};
