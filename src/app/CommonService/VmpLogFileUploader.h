#pragma once
// One upload pass over a list of zip files: each is POSTed to the log
// server as the single multipart part "file" (its own name,
// "application/octet-stream"), one request at a time. A file the server
// accepted (a 2xx answer) is deleted; any other outcome keeps it for a
// later pass. The behaviour-log and crash-log reporters use it.
//
// Threads: start() on any thread; the requests report on the main queue,
// where the pass goes on to the next file, and `done` runs there at the end.

#include "app/Utility/VmpHttpRequestDelegate.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VmpLogFileUploader : public VmpHttpRequestDelegate, public std::enable_shared_from_this<VmpLogFileUploader> {
public:
  struct Options {
    std::string url;         // where every file goes
    std::string userInfoKey; // the request's user information holds the path under it
    std::function<void()> done;
  };

  static std::shared_ptr<VmpLogFileUploader> create(Options options);
  void start(std::vector<std::string> paths);

  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) override;
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) override;

  // "%@?type=%@&DeviceType=%@&SDKVersion=%@&Brand=Apple&Mac=%@&Type=%@&Version=%@"
  // on the log host's "/app/index.php"; values as they are, spaces removed
  // from the device text.
  static std::string uploadURL(const std::string& type, const std::string& clientType, const std::string& version);

private:
  explicit VmpLogFileUploader(Options options) : m_options(std::move(options)) {}
  void sendNext();
  void finishCurrent(bool accepted);

  const Options m_options;
  std::mutex m_mutex;
  std::vector<std::string> m_paths;                 // guarded by m_mutex
  std::shared_ptr<VmpHttpRequest> m_current;        // guarded by m_mutex
};
