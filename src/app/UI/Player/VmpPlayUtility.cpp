/*
 * Builds the addresses handed to the movie player and works on strings, apart from listing a
 * folder and starting the local HLS server. The three kernel addresses share one form and give ""
 * until a positive port is known. Long video tries its sources in order and falls through to the
 * kernel whenever a better one yields nothing. Errors are reported as empty strings.
 */
#include "app/UI/Player/VmpPlayUtility.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpPlayerHttpServer.h"
#include "app/Utility/VMUtility_Network.h"
#include "foundation/VmFormat.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string VmpPlayUtility::getLocalIpAddress() {
  std::string address = VMUtility_Network::getLocalIPAddress();
  return address.empty() ? std::string(kLoopbackHost) : address;
}

std::string VmpPlayUtility::findMP4FilePath(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    const std::string name = it->path().filename().string();
    // The size check comes first because `size() - 4` would wrap around on shorter names. The
    // match is case-sensitive, so "a.MP4" is not found.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".mp4") == 0) return (fs::path(folder) / name).string();
  }
  return {};
}

std::string VmpPlayUtility::fileURLWithPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Reads bytes as unsigned, so values above 127 give a valid index into `kHex`. A space, 0x20,
  // becomes "%20".
  for (const unsigned char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (safe) {
      url.push_back(char(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

std::string VmpPlayUtility::mediaPlayContentUrl(const VmpTaskEntity& record, int port, VmpPlayerHttpServer& hlsServer) {
  // Checked before the file branch, so even a downloaded episode gets no address without a port.
  if (port <= 0) return {};
  if (record.isDownloadFinshed()) {
    const std::string file = findMP4FilePath(record.localDirName);
    if (!file.empty()) return fileURLWithPath(file);
  }
  if (record.taskState == kTaskStateLocalHls) {
    std::string hls = hlsServer.startHttpServer(record.localDirName);
    if (!hls.empty()) return hls;
  }
  return VM::format("http://%1%:%2%/movie/%3%.mp4?movie_index=0&run=false", getLocalIpAddress(), port, record.hashId.get());
}

std::string VmpPlayUtility::videoPlayContentUrl(const VmpTaskEntity& record, int port) {
  if (port <= 0) return {};
  return VM::format("http://%1%:%2%/movie/%3%?file_name=%4%", getLocalIpAddress(), port, record.hashId.get(),
                    record.fileName.get());
}

std::string VmpPlayUtility::livePlayContentUrl(const VmpTaskEntity& record, int port) {
  if (port <= 0) return {};
  return VM::format("http://%1%:%2%/livestream/%3%?codec=ts", getLocalIpAddress(), port, record.hashId.get());
}

std::string VmpPlayUtility::loopbackRetryUrl(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  const auto end = url.find_first_of(":/?#", start);
  const std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (host.empty() || host == kLoopbackHost || host.find('@') != std::string::npos) return {};
  return url.substr(0, start) + kLoopbackHost + (end == std::string::npos ? std::string() : url.substr(end));
}
