/*
 * Gathers the zipped logs and hands them to an uploader as one batch, a single time per reporter.
 */
#include "app/CommonService/VMCrashLogReporter.h"

#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpWebApiPort.h"

std::vector<std::string> VMCrashLogReporter::crashLogPaths() const {
  auto paths = VMLocalFilePathManager::sharedInstance();
  std::vector<std::string> out;
  // Plain logs whose zipping failed and the in-flight file are passed over.
  for (const auto& name : VMUtility_File::GetAllFiles(paths->crashLogSavingPath()).value_or(std::vector<std::string>{}))
    if (name.ends_with(".zip")) out.push_back(paths->crashLogFullFileName(name));
  return out;
}

void VMCrashLogReporter::report() {
  if (m_isReported) return;
  // Set before the network check, so a pass stopped by status 3 is not tried again by this object.
  m_isReported = true;
  if (VmpWebApiPort::currentNetworkStatus() == 3) return;
  auto sender = VmpReportInterface::sharedInstance();
  m_uploading = true;
  m_uploader = VmpLogFileUploader::create({VmpLogFileUploader::uploadURL("crash", sender->clientType(), sender->productVer()),
                                           kFileNameKey, [this] { m_uploading = false; }});
  m_uploader->start(crashLogPaths());
}
