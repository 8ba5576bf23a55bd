#pragma once
// Printable times for logs and reports, read from the kernel clock's wall time
// (now_ms_absolute), so a test's manual clock decides what they show.
// Reentrant (localtime_r/gmtime_r); never touches the process locale, so
// names of days and months are the C locale's English ones.

#include <string>

// Local time as "%Y/%m/%d %H:%M:%S"; empty when it cannot be computed.
std::string local_time_string();

// UTC time as "%a %b %d %X %Y", e.g. "Tue Nov 14 22:13:20 2023"; empty when it
// cannot be computed.
std::string gmt_time_string();
