// VMUpGradeData::load on any file contents (the record lives in a folder
// the user's backups and other tools can write). Checks: a record that
// loads saves, and the saved file loads back to the same fields.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Utility/VMUpGradeEntity.h"
#include "support/FuzzTempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static fuzz::TempDir dir;
  const std::string path = dir.write("UpgradeDate", data, size);
  const auto record = VMUpGradeData::load(path);
  if (!record) return 0;
  const std::string again = dir.file("UpgradeDate.again");
  if (!record->save(again)) std::abort();
  const auto reread = VMUpGradeData::load(again);
  if (!reread || reread->currentAppVersion != record->currentAppVersion) std::abort();
  if (reread->remindDate.has_value() != record->remindDate.has_value()) std::abort();
  if (record->remindDate) {
    const double before = record->remindDate->seconds_since_1970;
    const double after = reread->remindDate->seconds_since_1970;
    if (!(before == after || (std::isnan(before) && std::isnan(after)))) std::abort();
  }
  return 0;
}
