/*
 * Serves integer and string settings from the profile, while a background thread merges a newer
 * update file into it. The thread runs the caller's fetcher once, then wakes in short passes until
 * a longer period has elapsed. It then compares revisions, copies the matching sections, refreshes
 * the bound atomics and saves. One mutex guards the thread handle, fetcher and log sink, another
 * the bindings.
 */
#include "plugin/Dump/CConfigData.h"

#include <exception>
#include <utility>

#include <Poco/AutoPtr.h>
#include <Poco/Util/IniFileConfiguration.h>

#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmLog.h"
#include "plugin/Dump/VmProfile.h"

namespace {

constexpr int64_t kPassMs = 500;
constexpr double kMergePeriodSeconds = 15.0;
constexpr const char* kUpdateFileName = "temp_config.ini";
constexpr const char* kCommonSection = "common";
constexpr const wchar_t* kRevisionKey = L"revision";
constexpr const wchar_t* kLogLevelKey = L"upload_log_priority";

// Copies every key directly under `section` of the update into the profile.
// A section that does not exist merges nothing; a value that cannot be read
// is skipped.
void merge_section(const Poco::Util::IniFileConfiguration& update, const std::string& section) {
  Poco::Util::AbstractConfiguration::Keys keys;
  update.keys(section, keys);
  for (const std::string& key : keys) {
    try {
      const std::string text = velmorin::expanded_value(update, section + "." + key);
      // The section prefix is dropped: common.revision is stored as plain revision, so a section
      // merged later overwrites the same key from an earlier one.
      profile_set_string(string_to_wstring(key), string_to_wstring(text));
    } catch (...) {
    }
  }
}

} // namespace

CConfigData& CConfigData::instance() {
  static CConfigData* s_instance = new CConfigData();
  return *s_instance;
}

CConfigData::CConfigData() : m_level_sink([](int level) { log_set_level(level); }) {}

CConfigData::~CConfigData() {
  m_stop.store(true);
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(m_thread_mutex);
    // Joining happens outside the lock because the thread takes this mutex in fetch_once() and
    // refresh_bindings(); holding it here could deadlock.
    thread = std::move(m_thread);
  }
  if (thread && thread->joinable()) thread->join();
}

std::string CConfigData::update_file_path() {
  return kernel_home_dir_narrow() + "/" + kUpdateFileName;
}

// The raw pointer in `bind` is kept, so the atomic must outlive its use here. Binding does not
// write to it; the caller seeds it from the return value.
int CConfigData::get_int(const std::wstring& key, int def, std::atomic<int>* bind) {
  if (bind != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(m_bind_mutex);
    m_bindings.emplace(key, bind); // keeps an existing binding
  }
  return profile_get_int(key, def);
}

std::wstring CConfigData::get_string(const std::wstring& key, const std::wstring& def) {
  return profile_get_wstring(key, def);
}

void CConfigData::set_int(const std::wstring& key, int value) { profile_set_int(key, value); }

void CConfigData::set_string(const std::wstring& key, const std::wstring& value) {
  profile_set_string(key, value);
}

int CConfigData::start() {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (!m_thread) m_thread = std::make_unique<std::thread>([this] { thread_main(); });
  return 0;
}

void CConfigData::set_update_fetcher(std::function<void()> fetcher) {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  m_fetcher = std::move(fetcher);
}

void CConfigData::set_log_level_sink(std::function<void(int)> sink) {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  m_level_sink = std::move(sink);
}

void CConfigData::restart_timer() { m_timer.restart(); }

void CConfigData::fetch_once() {
  if (m_fetched) return;
  std::function<void()> fetcher;
  {
    std::lock_guard<std::mutex> lock(m_thread_mutex);
    fetcher = m_fetcher;
  }
  if (!fetcher) return;
  // Set before the call, so a fetcher that throws is not retried. With no fetcher installed the
  // flag stays false and the next pass looks again.
  m_fetched = true;
  try {
    fetcher();
  } catch (...) {
    // The download is best effort; the merge simply finds no newer file.
  }
}

void CConfigData::thread_main() {
  try {
    restart_timer();
    fetch_once();
  } catch (...) {
  }
  while (!m_stop.load()) {
    try {
      run_pass();
    } catch (...) {
      // One failed pass must not end the store's thread; the next pass retries.
    }
  }
}

bool CConfigData::run_pass() {
  sleep_ms(kPassMs, &m_stop);
  if (m_stop.load()) return false;
  fetch_once();
  if (m_timer.elapsed() <= kMergePeriodSeconds) return false;
  // Restarted before the merge, so a pass that throws waits a full period, not just 500 ms.
  restart_timer();
  merge_pass();
  profile_save(); // clears the dirty flag itself, or keeps it when the write failed
  return true;
}

bool CConfigData::merge_pass() {
  try {
    Poco::AutoPtr<Poco::Util::IniFileConfiguration> update(
        new Poco::Util::IniFileConfiguration(update_file_path()));
    const std::string revision_key = std::string(kCommonSection) + ".revision";
    const int update_revision =
        update->hasProperty(revision_key)
            ? velmorin::parse_config_int(velmorin::expanded_value(*update, revision_key))
            : 0;
    const int profile_revision = profile_get_int(kRevisionKey, 1);
    // Defaults matter here: an update without a revision counts as 0 and a profile without one as
    // 1, so a fresh profile accepts 2 but refuses 1.
    if (update_revision <= profile_revision) return false;

    // Common goes first: it may set the two names read next, and the platform section, such as
    // name_1.2, must override it.
    merge_section(*update, kCommonSection);
    const std::wstring platform = profile_get_wstring(L"record_platform_name");
    const std::wstring version = profile_get_wstring(L"record_ui_version");
    merge_section(*update, wstring_to_string(platform + L"_" + version));
    refresh_bindings();
    return true;
  } catch (...) {
    // Missing, unreadable or malformed update: not newer; the next pass tries again.
    return false;
  }
}

void CConfigData::refresh_bindings() {
  std::function<void(int)> sink;
  {
    std::lock_guard<std::mutex> lock(m_thread_mutex);
    sink = m_level_sink;
  }
  std::lock_guard<std::recursive_mutex> lock(m_bind_mutex);
  for (const auto& [key, variable] : m_bindings) {
    // The current value is the default, so a key absent from the profile leaves its variable
    // unchanged.
    const int value = profile_get_int(key, variable->load());
    variable->store(value);
    // The sink runs only if this key was bound through get_int().
    if (key == kLogLevelKey && sink) sink(value);
  }
}
