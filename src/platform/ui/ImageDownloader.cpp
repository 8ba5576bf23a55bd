/*
 * Answers image requests from a map of decoded pictures, then from files named by a hash of the
 * address, and last by asking the installed fetcher. A miss puts the observer on the address's
 * waiting list and gives the fetch a number. The fetcher's completion only posts to the main run
 * loop, where finish() checks that number, decodes, fills both caches and tells the waiting
 * observers. Cancelling and resetting work by forgetting the number, so a late answer finds no
 * match and is dropped.
 */
#include "platform/ui/ImageDownloader.h"

#include "platform/AtomicFile.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::ui {

ImageDownloader& ImageDownloader::shared() {
  // Allocated once and not deleted, so completions that captured `this` still have an object to
  // run on while the process shuts down.
  static ImageDownloader* instance = new ImageDownloader();
  return *instance;
}

void ImageDownloader::setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

void ImageDownloader::setDiskCacheFolder(std::string folder, std::uint64_t limit) {
  m_disk_folder = std::move(folder);
  if (m_disk_folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(m_disk_folder, ec);
  struct Entry {
    std::filesystem::file_time_type written;
    std::filesystem::path path;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  // A folder that can't be opened sets `ec` and gives an empty range, so nothing is trimmed and no
  // exception is thrown for it.
  for (const auto& entry : std::filesystem::directory_iterator(m_disk_folder, ec)) {
    std::error_code e;
    if (!entry.is_regular_file(e)) continue;
    const auto size = entry.file_size(e);
    const auto written = entry.last_write_time(e);
    if (e) continue;
    entries.push_back({written, entry.path(), size});
    total += size;
  }
  if (total <= limit) return;
  // Oldest write time first, so the loop below can stop as soon as the total fits. With three
  // files of 100 bytes and a limit of 200, the total of 300 loses the oldest file and stops at
  // 200.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.written < b.written; });
  for (const auto& entry : entries) {
    if (total <= limit) break;
    std::error_code e;
    // Only a file that was really removed lowers the total; after a failed removal the loop goes
    // on to the next oldest.
    if (std::filesystem::remove(entry.path, e)) total -= entry.size;
  }
}

std::string ImageDownloader::cacheKey(const std::string& url) {
  std::uint64_t h = 14695981039346656037ull; // FNV-1a
  // Read as unsigned, so a byte above 0x7f isn't sign-extended into the upper bits of the hash.
  // The key must give the same result from run to run, or files already on disk would no longer be
  // found.
  for (unsigned char c : url) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // 16 hex digits, zero-padded, plus the terminating null.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::shared_ptr<const Image> ImageDownloader::readDisk(const std::string& url) {
  if (m_disk_folder.empty()) return nullptr;
  const auto bytes = foundation::AtomicFile::read(m_disk_folder + "/" + cacheKey(url), nullptr, kMaxBytes);
  if (!bytes) return nullptr;
  auto image = Image::decode(*bytes);
  // A file that doesn't decode counts as a miss, so imageForURL() goes on to fetch the address.
  if (!image) return nullptr;
  auto shared = std::make_shared<const Image>(std::move(*image));
  remember(url, shared);
  return shared;
}

void ImageDownloader::remember(const std::string& url, std::shared_ptr<const Image> image) {
  // Cost of a picture as four bytes per pixel: 10x10 counts as 400. The same formula must be used
  // for adding and subtracting, or m_memory_bytes drifts.
  auto bytes = [](const Image& i) { return static_cast<std::size_t>(i.width()) * static_cast<std::size_t>(i.height()) * 4; };
  // A picture being replaced first gives back its bytes and its place in the order; otherwise it
  // would be counted twice and its old entry would evict the new picture early.
  if (auto it = m_memory.find(url); it != m_memory.end()) {
    m_memory_bytes -= bytes(*it->second);
    std::erase(m_memory_order, url);
  }
  m_memory_bytes += bytes(*image);
  m_memory[url] = std::move(image);
  m_memory_order.push_back(url);
  // The size check keeps the newest picture even if it exceeds the limit alone. Order is by
  // insertion: a hit in cachedImage() doesn't move a picture to the back.
  while (m_memory_bytes > m_memory_limit && m_memory_order.size() > 1) {
    const auto oldest = m_memory.find(m_memory_order.front());
    m_memory_order.pop_front();
    if (oldest == m_memory.end()) continue;
    m_memory_bytes -= bytes(*oldest->second);
    m_memory.erase(oldest);
  }
}

std::shared_ptr<const Image> ImageDownloader::cachedImage(const std::string& url) {
  if (auto it = m_memory.find(url); it != m_memory.end()) return it->second;
  return readDisk(url);
}

std::shared_ptr<const Image> ImageDownloader::imageForURL(const std::string& url,
                                                          const std::shared_ptr<ImageDownloadObserver>& observer) {
  if (auto image = cachedImage(url)) return image;
  if (!observer) return nullptr;
  auto& waiting = m_waiting[url];
  // An observer asking again for the same address is registered once and so hears one answer.
  const bool known = std::any_of(waiting.begin(), waiting.end(),
                                 [&](const auto& w) { return w.lock() == observer; });
  if (!known) waiting.push_back(observer);
  if (m_loading.count(url)) return nullptr;
  // Numbers aren't reused, so after a cancel and a new request for the same address the old answer
  // carries a smaller number than m_loading holds.
  const auto fetch = ++m_lastFetch;
  // Recorded before the fetcher is called, so finish() finds the entry however quickly the answer
  // comes.
  m_loading[url] = fetch;
  if (!m_fetcher) {
    // The failure is posted instead of delivered here, so the caller gets its null result before
    // the observer is called.
    runloop::RunLoop::main().perform_next_pass(
        [this, url, fetch] { finish(url, std::nullopt, "no fetcher", fetch); });
    return nullptr;
  }
  // This callback may run on another thread, so it touches no member and only hands the result to
  // the main loop.
  m_fetcher(url, [this, url, fetch](std::optional<std::string> bytes, std::string error) {
    runloop::RunLoop::main().enqueue(
        [this, url, fetch, bytes = std::move(bytes), error = std::move(error)]() mutable {
          finish(url, std::move(bytes), std::move(error), fetch);
        });
  });
  return nullptr;
}

void ImageDownloader::finish(const std::string& url, std::optional<std::string> bytes,
                             std::string error, std::uint64_t fetch) {
  // A cancelled fetch (or one of before a reset) answers nobody.
  const auto loading = m_loading.find(url);
  if (loading == m_loading.end() || loading->second != fetch) return;
  // Erased before observers are told, so one that asks again from its callback starts a new fetch.
  // A second completion of the same fetch also stops at the check above.
  m_loading.erase(loading);
  std::shared_ptr<const Image> image;
  // Checked before decoding, so an oversized answer costs no decoding work.
  if (bytes && bytes->size() > kMaxBytes) {
    error = "image too large";
  } else if (bytes) {
    if (auto decoded = Image::decode(*bytes)) {
      image = std::make_shared<const Image>(std::move(*decoded));
      remember(url, image);
      // Stores the encoded bytes as they came, and only after they decoded, so failed answers
      // leave no file.
      if (!m_disk_folder.empty()) foundation::AtomicFile::write(m_disk_folder + "/" + cacheKey(url), *bytes);
    } else {
      error = "not a picture";
    }
  }
  // The list is taken out of the map before the callbacks, which may register or remove observers
  // for this address without changing the vector being walked.
  auto node = m_waiting.extract(url);
  if (node.empty()) return;
  for (const auto& weak : node.mapped()) {
    auto observer = weak.lock();
    if (!observer) continue;
    if (image)
      observer->imageDownloaderDidLoad(url, image);
    else
      observer->imageDownloaderDidFail(url, error);
  }
}

void ImageDownloader::removeObserver(const std::string& url, const ImageDownloadObserver* observer) {
  auto it = m_waiting.find(url);
  if (it == m_waiting.end()) return;
  auto& list = it->second;
  // Expired entries are swept out along with the observer, and an emptied list leaves the map. The
  // entry in m_loading stays, so the fetch can still fill the caches.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& w) {
                              auto o = w.lock();
                              return !o || o.get() == observer;
                            }),
             list.end());
  if (list.empty()) m_waiting.erase(it);
}

std::size_t ImageDownloader::observerCount(const std::string& url) const {
  auto it = m_waiting.find(url);
  if (it == m_waiting.end()) return 0;
  return static_cast<std::size_t>(
      std::count_if(it->second.begin(), it->second.end(), [](const auto& w) { return !w.expired(); }));
}

void ImageDownloader::clearMemory() {
  m_memory.clear();
  m_memory_order.clear();
  m_memory_bytes = 0;
}

std::uint64_t ImageDownloader::diskSize() const {
  if (m_disk_folder.empty()) return 0;
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_disk_folder, ec)) {
    std::error_code size_ec;
    if (entry.is_regular_file(size_ec)) total += entry.file_size(size_ec);
  }
  return total;
}

void ImageDownloader::clearDisk() {
  if (m_disk_folder.empty()) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_disk_folder, ec)) {
    std::error_code rm_ec;
    // Not recursive: a subfolder that still has content stays.
    std::filesystem::remove(entry.path(), rm_ec);
  }
}

void ImageDownloader::cancelAll() {
  m_waiting.clear();
  // The fetcher isn't told; its answer is dropped by finish() because the number is gone.
  m_loading.clear();
}

void ImageDownloader::cancel(const std::string& url, const ImageDownloadObserver* observer) {
  // Only the caller's own wait: tab icons, posters and pop-up items share
  // addresses, and dropping every waiter left the others' pictures
  // transparent for good.
  removeObserver(url, observer);
  if (observerCount(url) == 0) m_loading.erase(url);
}

// m_lastFetch keeps counting, so an answer from before the reset can't match a fetch started after
// it. Files in the disk folder stay; only the folder's name is forgotten.
void ImageDownloader::reset() {
  m_fetcher = nullptr;
  m_disk_folder.clear();
  clearMemory();
  m_memory_limit = kMemoryBytes;
  m_waiting.clear();
  m_loading.clear();
}

} // namespace platform::ui
