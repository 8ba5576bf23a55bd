#pragma once
// Uploads the zipped crash logs of the crash-log folder once per launch,
// one after another; an accepted zip is deleted, a refused one stays for
// the next launch. Crash uploads need neither the log switch nor Wi-Fi,
// only some network. Main thread.

#include "app/CommonService/VmpLogFileUploader.h"

#include <memory>
#include <string>
#include <vector>

class VMCrashLogReporter {
public:
  static constexpr const char* kFileNameKey = "kCrashFileNameKey";

  // Starts the one pass of this reporter; later calls return.
  void report();
  bool isReported() const { return m_isReported; }
  bool isUploading() const { return m_uploading; }
  std::vector<std::string> crashLogPaths() const;

private:
  bool m_isReported = false;
  bool m_uploading = false;
  std::shared_ptr<VmpLogFileUploader> m_uploader;
};
