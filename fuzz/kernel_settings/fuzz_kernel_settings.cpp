// Loads arbitrary bytes as the kernel settings file and reads every row as
// text and as a number. Run with -close_fd_mask=2 to silence the warnings
// about unknown names.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/VmSettings.h"
#include "support/FuzzTempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::TempDir dir;
  const std::string path = dir.write("settings.conf", data, size);
  VM::settings_reset();
  if (!VM::settings_load_file(path)) std::abort();
  for (const VM::SettingRow& row : VM::setting_rows()) {
    const std::string text = VM::setting_string(row.name);
    // Values are trimmed: no value may keep the blanks or line end around it.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.back() == '\r'))
      std::abort();
    VM::setting_int(row.name, -1);
  }
  VM::setting_string("");
  VM::setting_int("no_such_setting", 7);
  return 0;
}
