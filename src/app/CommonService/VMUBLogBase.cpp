/*
 * Turns an action's text into one log line and puts it in the file of its day. addAUBLog reads the
 * clock once, formats the line and passes line and date on to saveUbLog, which derives the file
 * name from that same date. No file stays open between calls; a line is written and flushed before
 * the call returns.
 */
#include "app/CommonService/VMUBLogBase.h"

#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

std::string VMUBLogBase::currentTimeString(const platform::foundation::Date& date, bool forName) {
  // Rounds down to whole seconds; a plain cast would round times before 1970 towards zero, so -0.5
  // would become 0 instead of -1.
  const auto t = static_cast<std::time_t>(std::floor(date.seconds_since_1970));
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[32];
  // The longer pattern gives 14 characters and the terminator, well inside the buffer.
  std::strftime(buffer, sizeof buffer, forName ? "%Y%m%d" : "%Y%m%d%H%M%S", &local);
  return buffer;
}

std::string VMUBLogBase::networkType() {
  switch (VmpWebApiPort::currentNetworkStatus()) {
  case 1:
    return "wifi";
  case 2:
    return "3G/GPRS";
  case 3:
    return "noNet";
  default:
    return "other";
  }
}

std::string VMUBLogBase::generateUBFileName(const platform::foundation::Date& date) {
  return "ub_ipad_" + VMUtility_SystemInfo::appVersion() + "_" + VMUtility_UDID::udid() + "_" +
         currentTimeString(date, true) + ".log";
}

void VMUBLogBase::addAUBLog(const std::string& text) {
  // One reading serves both the stamp and the file name, so a line made around midnight cannot
  // carry one day and land in the other day's file.
  const auto date = platform::Clock::current()->wall_now();
  const std::string line =
      "[info][action][" + networkType() + "][" + currentTimeString(date, false) + "]" + text + "\n";
  saveUbLog(line, date);
}

bool VMUBLogBase::saveUbLog(const std::string& line, const platform::foundation::Date& date) {
  auto paths = VMLocalFilePathManager::sharedInstance();
  paths->createUBLogSavingDirectory();
  const std::string path = paths->ubLogFullFileName(generateUBFileName(date));
  if (path.empty()) return false;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    return static_cast<bool>(out.flush());
  }
  // The first line of a day creates the file as a whole; later lines take the append branch above.
  return platform::foundation::AtomicFile::write(path, line);
}
