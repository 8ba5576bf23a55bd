#pragma once
// The local HLS server: serves the files of one folder (a finished local HLS
// copy: "playlist.m3u8" and the segments it names) over HTTP on 127.0.0.1,
// so the movie player can read it like any stream. One server serves the
// whole process (shared()); each start stops the previous service and serves
// the new folder on a newly probed port; it keeps running after a play.
//
// Requests: GET and HEAD of a path inside the folder (percent escapes
// decoded; a path that leaves the folder, a folder or a missing file answer
// 404), single byte ranges (206/416), HLS and MPEG-TS content types. Main
// thread for start/stop; requests are answered on the server's own threads.

#include "platform/NetService.h"

#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

class VmpPlayerHttpServer {
public:
  static constexpr int kFallbackPort = 12345;

  static VmpPlayerHttpServer& shared();
  VmpPlayerHttpServer();
  ~VmpPlayerHttpServer();
  VmpPlayerHttpServer(const VmpPlayerHttpServer&) = delete;
  VmpPlayerHttpServer& operator=(const VmpPlayerHttpServer&) = delete;

  // Serves `documentRoot` and answers "http://127.0.0.1:<port>/playlist.m3u8";
  // "" when there is no folder or the server cannot start.
  std::string startHttpServer(const std::string& documentRoot);
  // Stops the server (dropping its connections) when it runs.
  void stopHttpServer();
  bool isRunning() const { return m_localHttpServer != nullptr; }
  int port() const { return m_port; }

  // A free TCP port found by binding port 0 and reading it back; 12345 when
  // any step fails (the failure is printed to standard output).
  static int getHttpServerPort();

private:
  std::unique_ptr<Poco::Net::HTTPServer> m_localHttpServer;
  // Made by the first start: the server published as an "_http._tcp."
  // service on the local network, withdrawn by each stop.
  std::unique_ptr<platform::foundation::NetService> m_netService;
  int m_port = 0;
};
