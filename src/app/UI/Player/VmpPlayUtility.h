#pragma once
// Play addresses. Every play ends in one address for the movie player: a
// downloaded MP4 plays from its file, a finished local HLS copy through the
// local HLS server, everything else from the kernel's web server on the
// device's own address. The play task kinds build their address with these
// once the kernel's web-server port has arrived. Stateless; main thread (the
// HLS branch starts the process-wide local server).

#include <string>

class VmpTaskEntity;
class VmpPlayerHttpServer;

class VmpPlayUtility {
public:
  static constexpr const char* kLoopbackHost = "127.0.0.1";

  // The device's own IPv4 address, "127.0.0.1" when it has none.
  static std::string getLocalIpAddress();
  // The first entry of `folder` (in listing order) whose name ends with
  // ".mp4", joined to the folder; "" when the folder is empty, cannot be
  // listed or holds none.
  static std::string findMP4FilePath(const std::string& folder);
  // "file://" URL of an absolute path, with unsafe characters escaped.
  static std::string fileURLWithPath(const std::string& path);

  // Long video or downloaded episode: the downloaded file when the record is
  // finished and its folder holds an MP4; else a local HLS copy (task state
  // 2) served by `hlsServer`; otherwise the kernel's
  // "http://H:P/movie/<hash>.mp4?movie_index=0&run=false". "" for a port
  // that is not positive.
  static std::string mediaPlayContentUrl(const VmpTaskEntity& record, int port, VmpPlayerHttpServer& hlsServer);
  // Short video: "http://H:P/movie/<hash>?file_name=<fileName>".
  static std::string videoPlayContentUrl(const VmpTaskEntity& record, int port);
  // Live channel: "http://H:P/livestream/<hash>?codec=ts".
  static std::string livePlayContentUrl(const VmpTaskEntity& record, int port);

  // The address a failed play is retried on once: the same with the host
  // replaced by 127.0.0.1; "" when there is no retry (already loopback, a
  // file, no host).
  static std::string loopbackRetryUrl(const std::string& url);
};
