#pragma once
// The search history: the keywords of the last searches, newest first, at
// most eight, no two alike (case and white space count), kept in the user
// defaults under "search_history" as a keyed archive of VMSearchData records
// (only `key` filled). Stored data that cannot be read counts as no history.
// Main thread.

#include "app/CommonService/VMSearchData.h"
#include "platform/UserDefaults.h"

#include <memory>
#include <string>
#include <vector>

namespace VmpSearchHistory {

constexpr const char* kDefaultsKey = "search_history";
constexpr std::size_t kMaxRecords = 8;

using Records = std::vector<std::shared_ptr<VMSearchData>>;

Records read(platform::foundation::UserDefaults& defaults);
// Puts `keyWord` (untrimmed) at the front; a keyword that is empty once
// trimmed of white space and line ends is not recorded.
void record(platform::foundation::UserDefaults& defaults, const std::string& keyWord);
void clear(platform::foundation::UserDefaults& defaults);

// `text` without white space and line ends at either end.
std::string trimmed(const std::string& text);

} // namespace VmpSearchHistory
