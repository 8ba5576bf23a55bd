#pragma once
// One upload pass of the behaviour log: today's file is left alone, files
// three days old or older (by the date in their name) are deleted unsent,
// other ".log" files are zipped (the zip replaces them) and every zip is
// uploaded one after another; an accepted zip is deleted, a refused one
// stays for the next pass. A pass under way makes further calls return.
//
// Threads: report() on the behaviour log's queue; the uploads continue on
// the main queue (VmpLogFileUploader).

#include "app/CommonService/VmpLogFileUploader.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class VmpUBLogReporter {
public:
  static constexpr const char* kFileNameKey = "kUBLogFileNameKey";
  static constexpr double kMaxAgeSeconds = 259200; // three days

  void report();
  bool isReported() const { return m_isReported.load(); }
  // The files of the current pass (zips), in folder order.
  std::vector<std::string> collect();
  // The date ("yyyyMMdd") inside a name: the 8 characters after its last
  // "_", when at least 11 characters follow from that "_" on; else empty.
  static std::string dateOfName(const std::string& name);

private:
  std::atomic<bool> m_isReported{false};
  std::shared_ptr<VmpLogFileUploader> m_uploader;
};
