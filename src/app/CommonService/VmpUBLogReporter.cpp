/*
 * Turns the log folder into a list of zips and hands it to an uploader, one pass at a time.
 * report() claims the pass with an atomic flag, and the uploader's callback frees it. The claim
 * comes before collect(), because collect() deletes and zips files as it lists them.
 */
#include "app/CommonService/VmpUBLogReporter.h"

#include "app/CommonService/VMUBLogBase.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Clock.h"

std::string VmpUBLogReporter::dateOfName(const std::string& name) {
  const auto at = name.rfind('_');
  // "a_12345678.log" has 13 characters from "_" on and gives "12345678"; "a_12345678" has 9 and
  // gives "".
  if (at == std::string::npos || name.size() - at < 11) return {};
  return name.substr(at + 1, 8);
}

std::vector<std::string> VmpUBLogReporter::collect() {
  auto paths = VMLocalFilePathManager::sharedInstance();
  const auto now = platform::Clock::current()->wall_now();
  const std::string today = VMUBLogBase::currentTimeString(now, true);
  const std::string oldest = VMUBLogBase::currentTimeString(now.adding(-kMaxAgeSeconds), true);
  std::vector<std::string> zips;
  for (const auto& name : VMUtility_File::GetAllFiles(paths->ubLogSavingPath()).value_or(std::vector<std::string>{})) {
    if (name.find(today) != std::string::npos) continue;
    const std::string path = paths->ubLogFullFileName(name);
    if (path.empty()) continue;
    const std::string date = dateOfName(name);
    // Fixed-width dates compare as text in time order. On the 10th, oldest is the 7th: a file of
    // the 7th goes, one of the 8th stays. A name without a date skips the age check.
    if (!date.empty() && date <= oldest) {
      VMUtility_File::deleteFile(path);
      continue;
    }
    if (name.ends_with(".zip")) {
      zips.push_back(path);
    } else if (name.ends_with(".log")) {
      const auto zip = VMUtility_File::compressFileToZip(path);
      // The log is deleted only once its zip exists; otherwise it stays for a later pass.
      if (zip && VMUtility_File::fileExistsAtPath(*zip)) {
        VMUtility_File::deleteFile(path);
        zips.push_back(*zip);
      }
    }
  }
  return zips;
}

void VmpUBLogReporter::report() {
  // exchange() tests and sets in one step, so two callers at once cannot both start a pass.
  if (m_isReported.exchange(true)) return;
  if (VmpWebApiPort::currentNetworkStatus() == 3) {
    m_isReported.store(false);
    return;
  }
  auto files = collect();
  m_uploader = VmpLogFileUploader::create(
      {VmpLogFileUploader::uploadURL("ub", "ipad", VMUtility_SystemInfo::appVersion()), kFileNameKey,
       [this] { m_isReported.store(false); }});
  m_uploader->start(std::move(files));
}
