#pragma once
// The shared picture loader behind every view that shows the picture of an
// address: a memory cache, an optional disk cache folder, and observers per
// address. The bytes come from a Fetcher that the application installs (its
// HTTP client); with none installed every load fails with "no fetcher".
//
// image_for_url() answers at once from the memory cache (or the disk cache)
// and otherwise starts one fetch per address, however many observers wait
// for it. When the fetch ends the observers of that address hear of it on
// the main thread, in the order they registered; an observer that is gone
// (held weakly) or was removed hears nothing. Decoding refuses anything that
// Image::decode refuses and answers above kMaxBytes fail, so hostile bytes
// never reach a view. Main thread, except the fetcher's completion, which
// may run on any thread.
#include "platform/ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class ImageDownloadObserver {
public:
  virtual ~ImageDownloadObserver() = default;
  virtual void imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const Image>& image) = 0;
  virtual void imageDownloaderDidFail(const std::string& url, const std::string& error) = 0;
};

class ImageDownloader {
public:
  static constexpr std::size_t kMaxBytes = 16u << 20;
  // Decoded pixels kept in memory; past it the longest-held pictures go
  // first (they stay on disk).
  static constexpr std::size_t kMemoryBytes = 128u << 20;
  // Bytes of the address, or nullopt with an error text.
  using FetchDone = std::function<void(std::optional<std::string> bytes, std::string error)>;
  using Fetcher = std::function<void(const std::string& url, FetchDone done)>;

  static ImageDownloader& shared();

  void setFetcher(Fetcher fetcher);
  // Pictures are also kept as files in `folder` (created when missing);
  // empty switches the disk cache off. A folder holding more than
  // `limit` bytes is trimmed at once, least recently written files first.
  static constexpr std::uint64_t kDiskBytes = 256ull << 20;
  void setDiskCacheFolder(std::string folder, std::uint64_t limit = kDiskBytes);

  // The cached picture of `url`, or null; when null and `observer` is given,
  // the observer is registered and a fetch starts unless one runs already.
  std::shared_ptr<const Image> imageForURL(const std::string& url,
                                           const std::shared_ptr<ImageDownloadObserver>& observer);
  // Cached only: memory, then disk (which fills memory). No fetch.
  std::shared_ptr<const Image> cachedImage(const std::string& url);
  // The observer stops waiting for `url` (a running fetch still fills the cache).
  void removeObserver(const std::string& url, const ImageDownloadObserver* observer);
  // Cancels every fetch under way: its observers hear nothing, and its late
  // answer fills no cache; a later request fetches again.
  void cancelAll();
  // `observer` stops waiting for `url`; the fetch of `url` is cancelled as
  // cancelAll() does only when no other observer waits for it.
  void cancel(const std::string& url, const ImageDownloadObserver* observer);
  // Number of observers waiting for `url`.
  std::size_t observerCount(const std::string& url) const;
  // Addresses whose fetch is under way (a scripted session waits for none).
  std::size_t loadingCount() const { return m_loading.size(); }

  // Replaces kMemoryBytes (tests); applies from the next picture kept.
  void setMemoryLimit(std::size_t bytes) { m_memory_limit = bytes; }
  void clearMemory();
  // Bytes held in the disk cache folder; clearing removes its files.
  std::uint64_t diskSize() const;
  void clearDisk();
  // Drops cache, observers, fetcher and disk folder (tests).
  void reset();

  // The disk cache folder ("" when off).
  const std::string& diskCacheFolder() const { return m_disk_folder; }
  // The disk cache's file name of `url`: a stable 64-bit hash in hex.
  static std::string cacheKey(const std::string& url);

private:
  ImageDownloader() = default;
  void finish(const std::string& url, std::optional<std::string> bytes, std::string error,
              std::uint64_t fetch);
  std::shared_ptr<const Image> readDisk(const std::string& url);
  void remember(const std::string& url, std::shared_ptr<const Image> image);

  Fetcher m_fetcher;
  std::string m_disk_folder;
  std::map<std::string, std::shared_ptr<const Image>> m_memory;
  std::deque<std::string> m_memory_order; // oldest first
  std::size_t m_memory_bytes = 0;
  std::size_t m_memory_limit = kMemoryBytes;
  std::map<std::string, std::vector<std::weak_ptr<ImageDownloadObserver>>> m_waiting;
  std::map<std::string, std::uint64_t> m_loading; // the fetch under way of each address
  // Completions of fetches started before reset() are ignored.
  std::uint64_t m_lastFetch = 0;
};

} // namespace platform::ui
