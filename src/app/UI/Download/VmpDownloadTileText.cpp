/*
 * Turns raw byte counts, speeds, shares and task states into the strings and whole percentages the
 * download tiles show. Numbers are formatted through one helper with a fixed buffer, and
 * progressLine falls back on speedText for a state that has no text of its own. Nothing is kept
 * between calls.
 */
#include "app/UI/Download/VmpDownloadTileText.h"

#include "app/Download/VmpTaskEntity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace vmdl {

namespace {
// `format` must hold exactly one conversion for a double. A longer result is cut to 63 characters.
std::string printf1(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}
} // namespace

std::string sizeText(double bytes) {
  const double megabytes = bytes / 1024 / 1024;
  // The limit is strict: 1000 MB stays "1000.0M", while 1200 MB becomes 1200 / 1024 = 1.17 and
  // reads "1.2G".
  if (megabytes > 1000) return printf1("%0.1fG", megabytes / 1024);
  return printf1("%0.1fM", megabytes);
}

std::string episodeSizeText(double bytes) {
  if (std::trunc(bytes) == 0) return {};
  return sizeText(bytes);
}

std::string speedText(double speed) {
  if (speed > 1048576) return printf1("%0.1lfMB/S", speed / 1048576);
  if (speed > 1024) return printf1("%0.1lfKB/S", speed / 1024);
  return printf1("%0.0lfB/S", speed);
}

int percentOf(double done, double total, double minTotal) {
  // Written as negated comparisons so that a NaN total also gives 0.
  if (!(total >= minTotal) || !(total > 0) || !std::isfinite(done)) return 0;
  // Only the whole-number cut; the bounds of int keep the conversion defined.
  return static_cast<int>(
      std::clamp(std::trunc(done * 100 / total), double(INT_MIN), double(INT_MAX)));
}

std::string progressLine(Tile tile, int state, int percent, double bytesPerSecond) {
  if (state == kDownloadStateFinished) return "已下载100%";
  std::string what;
  switch (state) {
  case kDownloadStatePaused:
    what = "暂停中...";
    break;
  case kDownloadStateWaiting:
    what = "等待中...";
    break;
  case kDownloadStateHeldBySwitch:
    what = "0KB/S";
    break;
  default:
    what = speedText(bytesPerSecond);
    break;
  }
  return "已下载" + std::to_string(percent) + "%" + (tile == Tile::kCollection ? ", " : "，") +
         what;
}

std::string episodeTitle(const VmpTaskEntity& task) {
  if (!task.episodeName.empty() && task.episodeName != task.mediaName)
    return task.mediaName.empty() ? std::string() : task.episodeName;
  return task.mediaName;
}

} // namespace vmdl
