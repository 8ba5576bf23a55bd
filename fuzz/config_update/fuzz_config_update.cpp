// Merges arbitrary bytes as the downloaded update file into a fixed profile
// (revision 1, a platform section to merge as well, a bound item), then saves
// the profile and reads it back: whatever the update held, the merge must
// not throw, and the saved profile must read back as it was in memory.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <Poco/AutoPtr.h>

#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/CConfigData.h"
#include "plugin/Dump/VmProfile.h"
#include "support/FuzzTempDir.h"

namespace {

constexpr char kProfile[] =
    "[participation]\nrevision=1\nrecord_platform_name=tab\nrecord_ui_version=2\nmax_tasks=3\n";

// $HOME points into the scratch directory for the whole run, so the profile
// and the update file of the kernel home directory are the fuzzer's own.
const fuzz::TempDir& home() {
  static const fuzz::TempDir* dir = [] {
    auto* made = new fuzz::TempDir();
    ::setenv("HOME", made->path().c_str(), 1);
    if (kernel_home_ensure() != 0) std::abort();
    return made;
  }();
  return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  home();
  const std::string dir = kernel_home_dir_narrow();
  const auto profile_bytes = reinterpret_cast<const uint8_t*>(kProfile);
  fuzz::TempDir::write_to(dir + "/velmorin.ini", profile_bytes, sizeof kProfile - 1);
  fuzz::TempDir::write_to(CConfigData::update_file_path(), data, size);
  profile_reset_instance();

  CConfigData store;
  store.set_log_level_sink([](int) {});
  std::atomic<int> max_tasks{0};
  std::atomic<int> log_level{0};
  store.get_int(L"max_tasks", 0, &max_tasks);
  store.get_int(L"upload_log_priority", 0, &log_level);
  store.merge_pass();
  store.get_string(L"record_platform_name", L"");

  const auto merged = profile_instance().entries();
  profile_instance().set_dirty(true);
  if (profile_save() != 0) std::abort();
  Poco::AutoPtr<velmorin::profile> again(new velmorin::profile(profile_instance().path()));
  if (again->entries() != merged) std::abort();
  // The profile made in this run goes with it: kept until the next run's
  // reset, a larger profile than the last one left more allocations than
  // frees, and libFuzzer then scanned the whole heap for leaks.
  profile_reset_instance();
  return 0;
}
