#pragma once
// Writes behaviour-log lines: "[info][action][<network>][<yyyyMMddHHmmss>]<text>\n"
// appended to one file per local day, "ub_ipad_<version>_<fudid>_<yyyyMMdd>.log"
// in the behaviour-log folder. Runs on the behaviour log's serial queue.

#include "platform/Date.h"

#include <string>

class VMUBLogBase {
public:
  // Formats the line with the current time and appends it to today's file.
  void addAUBLog(const std::string& text);
  // Appends `line` to the file of `date`'s day; false when it cannot be written.
  bool saveUbLog(const std::string& line, const platform::foundation::Date& date);
  static std::string generateUBFileName(const platform::foundation::Date& date);
  // "wifi", "3G/GPRS", "noNet" or "other".
  static std::string networkType();
  // Local time: "yyyyMMdd" for a file name, else "yyyyMMddHHmmss".
  static std::string currentTimeString(const platform::foundation::Date& date, bool forName);
};
