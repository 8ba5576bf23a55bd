// Reads arbitrary bytes as the kernel profile, reads a few keys of its
// "participation" section through the kernel's typed reads, then saves and
// reads the file back: the entries must come back the same, since a save that
// renames or drops a key loses configuration.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>

#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmProfile.h"
#include "support/FuzzTempDir.h"

namespace {

// $HOME points into the scratch directory for the whole run, so the process
// profile is the fuzzer's file.
void use_scratch_home() {
  static const fuzz::TempDir* dir = [] {
    auto* made = new fuzz::TempDir();
    ::setenv("HOME", made->path().c_str(), 1);
    if (kernel_home_ensure() != 0) std::abort();
    return made;
  }();
  (void)dir;
}

void read_as_every_type(const std::wstring& key) {
  profile_get_int(key, 7);
  profile_get_wstring(key, L"def");
  wchar_t buffer[8];
  profile_get_string(key, buffer, sizeof buffer / sizeof buffer[0], L"d");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  use_scratch_home();
  const std::string path = kernel_home_dir_narrow() + "/" + wstring_to_string(kProfileFileName);
  fuzz::TempDir::write_to(path, data, size);
  profile_reset_instance();
  velmorin::profile& p = profile_instance();
  const auto before = p.entries();

  for (const wchar_t* key : {L"max_tasks", L"revision", L"upload_log_priority"})
    read_as_every_type(key);
  const std::string section = std::string(kProfileSection) + ".";
  size_t n = 0;
  for (const auto& [full, value] : before) {
    if (full.size() <= section.size() || full.compare(0, section.size(), section) != 0) continue;
    if (n++ == 8) break;
    read_as_every_type(string_to_wstring(full.substr(section.size())));
  }
  // The base's own reads that do not expand references.
  Poco::Util::AbstractConfiguration::Keys keys;
  p.keys(keys);
  for (const std::string& key : keys) {
    Poco::Util::AbstractConfiguration::Keys below;
    p.keys(key, below);
    p.getRawString(key, "");
  }

  profile_set_dirty(true);
  if (profile_save() != 0) std::abort();
  Poco::AutoPtr<velmorin::profile> again(new velmorin::profile(p.path()));
  if (again->entries() != before) std::abort();
  return 0;
}
