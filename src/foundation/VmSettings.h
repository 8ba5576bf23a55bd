#pragma once
// Deployment settings of the kernel: every host and port the kernel contacts
// (update server, log server, statistics servers, preset resolver hosts ...).
// All rows live in one table (VmSettings.cpp) with a default; nothing else in
// the kernel spells out a server address.
//
// Values come from, in order of precedence: settings_set() (tests), the file
// named by the environment variable VELMORIN_SETTINGS or given to
// settings_load_file() (vmtestbed writes one), and the row's default.
// The file holds "name=value" lines; blank lines and lines starting with '#'
// are skipped; unknown names are kept but warned about on stderr.

#include <string>
#include <string_view>
#include <vector>

namespace VM {

struct SettingRow {
  const char* name;
  const char* default_value;
  const char* meaning;
};

// The table of every known setting.
const std::vector<SettingRow>& setting_rows();

// Value of a setting; an unknown name yields the empty string.
std::string setting_string(std::string_view name);
// Value as a decimal integer; `fallback` when empty or not a number.
long long setting_int(std::string_view name, long long fallback = 0);

// Loads name=value lines from a file; returns false when it cannot be read.
bool settings_load_file(const std::string& path);
// Overrides one value for this process.
void settings_set(std::string_view name, std::string_view value);
// Drops every override and file value (tests).
void settings_reset();

} // namespace VM
