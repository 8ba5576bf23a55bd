/*
 * Stores pictures as numbered PNG files, taking the next number from a listing of the folder
 * itself, so no counter has to be kept between runs.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/AppHome.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace platform::ui {

namespace fs = std::filesystem;

std::string PhotoAlbum::folder() { return (fs::path(foundation::AppHome::shared_root()) / "PhotoAlbum").string(); }

std::string PhotoAlbum::save(const Image& image) {
  static std::mutex mutex;
  if (image.empty()) return {};
  // Held from choosing the number until the file is written; otherwise two threads could pick the
  // same name and one picture would overwrite the other.
  std::lock_guard lock(mutex);
  std::error_code ec;
  fs::create_directories(folder(), ec);
  if (ec) return {};
  // The next number after the highest one present.
  int next = 1;
  for (const auto& name : photos()) {
    int n = 0;
    // Gaps are not filled: with 0001 and 0003 present, the next is 0004.
    if (std::sscanf(fs::path(name).filename().c_str(), "photo-%d.png", &n) == 1) next = std::max(next, n + 1);
  }
  char name[32];
  std::snprintf(name, sizeof name, "photo-%04d.png", next);
  const std::string path = (fs::path(folder()) / name).string();
  return image.save_png(path) ? path : std::string();
}

std::vector<std::string> PhotoAlbum::photos() {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code overloads, a folder that doesn't exist yet yields an empty list instead of
  // an exception.
  for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with("photo-") && name.ends_with(".png")) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace platform::ui
