#include "plugin/Dump/VmProfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"

namespace velmorin {
namespace {

int ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && is_space(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && is_space(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

// True when `key` begins with `prefix`, ignoring ASCII case.
bool istarts_with(const std::string& key, const std::string& prefix) {
  if (key.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(key[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

std::string without_line_breaks(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// Owns a POSIX file descriptor.
class UniqueFd {
public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }
  // Closes now; false when close reported an error (data may not be stored).
  bool reset() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
  }

private:
  int m_fd;
};

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On failure the old file is untouched and the
// temporary file removed.
bool replace_file(const std::string& path, const std::string& text) {
  std::error_code ec;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string temp = path + ".tmp";
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  const bool ok = write_all(fd.get(), text) && ::fsync(fd.get()) == 0 && fd.reset() &&
                  std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    fd.reset();
    ::unlink(temp.c_str());
  }
  return ok;
}

// True when "[section]" reads back as this section.
bool reads_back_as_section(const std::string& section) {
  return !section.empty() && trim(section) == section &&
         section.find_first_of("]\n") == std::string::npos;
}

// True when a line "name=value" reads back with this name (and is neither a
// comment nor a header).
bool reads_back_as_name(const std::string& name) {
  return trim(name) == name && name.find_first_of("=\n") == std::string::npos &&
         (name.empty() || (name[0] != ';' && name[0] != '['));
}

bool reads_back_split_at(const std::string& full, size_t dot) {
  return reads_back_as_section(full.substr(0, dot)) && reads_back_as_name(full.substr(dot + 1));
}

// Where a saved key is split into "[section]" and "name=": the dot that ends
// the section, or npos to write the key whole before any header. The first
// dot is preferred ("[a.b]" keys are written under "[a]" as "b.key"); a key
// that would read back as another key from there (a section part that is
// empty, holds "]" or blanks at its ends, a name that starts a comment) is
// written whole, or else split at a later dot, so that saving never renames
// or drops a key that was read.
size_t section_dot(const std::string& full) {
  const size_t first = full.find('.');
  if (first == std::string::npos || reads_back_split_at(full, first)) return first;
  if (reads_back_as_name(full)) return std::string::npos;
  for (size_t dot = full.find('.', first + 1); dot != std::string::npos;
       dot = full.find('.', dot + 1)) {
    if (reads_back_split_at(full, dot)) return dot;
  }
  return first; // no form reads back (a key stored by code with "="): as it comes
}

constexpr int kMaxReferenceDepth = 10;
constexpr size_t kMaxExpandedLength = 8192;
constexpr size_t kMaxReferences = 256;

// Gives access to the configuration base's integer reading.
struct ConfigNumbers : Poco::Util::AbstractConfiguration {
  using Poco::Util::AbstractConfiguration::parseInt;
};

void expand_into(const Poco::Util::AbstractConfiguration& config, const std::string& value,
                 int depth, size_t& references, std::string& out) {
  if (depth > kMaxReferenceDepth)
    throw Poco::CircularReferenceException("Too many property references encountered");
  for (size_t i = 0; i < value.size();) {
    const size_t reference = value.find("${", i);
    if (reference != i) {
      // Plain text up to the next reference goes in one piece.
      const size_t end = reference == std::string::npos ? value.size() : reference;
      out.append(value, i, end - i);
      i = end;
    } else {
      const size_t close = value.find('}', i + 2);
      const std::string name =
          value.substr(i + 2, close == std::string::npos ? std::string::npos : close - i - 2);
      i = close == std::string::npos ? value.size() : close + 1;
      if (++references > kMaxReferences)
        throw Poco::CircularReferenceException("Too many property references encountered");
      if (config.hasProperty(name)) {
        expand_into(config, config.getRawString(name), depth + 1, references, out);
      } else {
        out += "${" + name + "}";
      }
    }
    if (out.size() > kMaxExpandedLength)
      throw Poco::CircularReferenceException("Property references expand past the limit");
  }
}

} // namespace

std::string expanded_value(const Poco::Util::AbstractConfiguration& config, const std::string& key) {
  if (!config.hasProperty(key)) throw Poco::NotFoundException(key);
  std::string out;
  size_t references = 0;
  expand_into(config, config.getRawString(key), 1, references, out);
  return out;
}

int parse_config_int(const std::string& text) { return ConfigNumbers::parseInt(text); }

bool ProfileKeyLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // Keys share long beginnings ("participation."): bytes that are equal are
  // equal in any case, so they are passed eight at a time.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    const int ca = ascii_lower(a[i]);
    const int cb = ascii_lower(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

profile::profile(std::wstring path) : m_path(std::move(path)) {
  try {
    std::ifstream in(wstring_to_string(m_path), std::ios::binary);
    if (in.good()) load(in);
  } catch (...) {
    // A damaged profile must not stop the kernel: keep what was parsed.
  }
}

profile::~profile() = default;

void profile::load(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string_view all(text);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  std::string section;
  size_t at = 0;
  // The end of the line that starts at `from` (its "\n" or the end of the text).
  const auto line_end = [&](size_t from) { return std::min(all.find('\n', from), all.size()); };
  while (at < all.size()) {
    while (at < all.size() && is_space(static_cast<unsigned char>(all[at])))
      ++at;
    if (at == all.size()) break;
    if (all[at] == ';') {
      at = line_end(at);
    } else if (all[at] == '[') {
      const size_t end = std::min(all.find_first_of("]\n", at + 1), all.size());
      section = trim(std::string(all.substr(at + 1, end - at - 1)));
      // The "]" is consumed; what follows it on the line is a line of its own.
      at = end < all.size() && all[end] == ']' ? end + 1 : end;
      continue;
    } else {
      const size_t end = line_end(at);
      const size_t equals = std::min(all.find('=', at), end);
      std::string full = section;
      if (!full.empty()) full += '.';
      full += trim(std::string(all.substr(at, equals - at)));
      m_entries[full] = equals < end ? trim(std::string(all.substr(equals + 1, end - equals - 1))) : std::string();
      at = end;
    }
    if (at < all.size()) ++at; // the line end
  }
}

bool profile::getRaw(const std::string& key, std::string& value) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  value = it->second;
  return true;
}

void profile::setRaw(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[without_line_breaks(key)] = trim(without_line_breaks(value));
  }
  m_dirty.store(true);
}

void profile::enumerate(const std::string& key, Keys& range) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string prefix = key.empty() ? std::string() : key + ".";
  std::set<std::string, ProfileKeyLess> seen;
  for (const auto& [full, value] : m_entries) {
    if (!istarts_with(full, prefix)) continue;
    const size_t end = full.find('.', prefix.size());
    std::string sub = full.substr(prefix.size(), end == std::string::npos ? std::string::npos
                                                                          : end - prefix.size());
    if (seen.insert(sub).second) range.push_back(sub);
  }
}

void profile::removeRaw(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string prefix = key + ".";
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    const bool same = !ProfileKeyLess()(it->first, key) && !ProfileKeyLess()(key, it->first);
    if (same || istarts_with(it->first, prefix)) {
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
}

std::map<std::string, std::string, ProfileKeyLess> profile::entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

std::string profile::render() const {
  // Keys without a section go first, before any header, so that reading the
  // file back stores them under the same full keys.
  std::string out;
  std::vector<std::string> sections; // in the order of their first key
  std::map<std::string, std::string> lines; // section (exact text) -> its lines
  for (const auto& [full, value] : m_entries) {
    const size_t dot = section_dot(full);
    if (dot == std::string::npos) {
      out += full + "=" + value + "\n";
      continue;
    }
    const auto [it, inserted] = lines.try_emplace(full.substr(0, dot));
    if (inserted) sections.push_back(it->first);
    it->second += full.substr(dot + 1) + "=" + value + "\n";
  }
  for (const std::string& section : sections)
    out += "[" + section + "]\n" + lines[section];
  return out;
}

int profile::save() {
  std::lock_guard<std::mutex> save_lock(m_save_mutex);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared with the copy taken: a store made while the file is written
    // marks the profile dirty again and is saved next time.
    if (!m_dirty.exchange(false)) return 0;
    text = render();
  }
  if (replace_file(wstring_to_string(m_path), text)) return 0;
  // A failed write leaves the profile dirty, so the next save tries again:
  // cleared, the settings changed since the last good save were lost at the
  // next start.
  m_dirty.store(true);
  return -1;
}

} // namespace velmorin

namespace {

std::mutex g_profile_instance_mutex;
Poco::AutoPtr<velmorin::profile>* g_instance =
    nullptr; // guarded by g_profile_instance_mutex; never freed

Poco::AutoPtr<velmorin::profile> current() {
  std::lock_guard<std::mutex> lock(g_profile_instance_mutex);
  if (g_instance == nullptr) g_instance = new Poco::AutoPtr<velmorin::profile>();
  if (g_instance->isNull()) {
    *g_instance = new velmorin::profile(kernel_home_dir() + L"/" + kProfileFileName);
  }
  return *g_instance;
}

std::string full_key(const std::wstring& key) {
  return std::string(kProfileSection) + "." + wstring_to_string(key);
}

} // namespace

velmorin::profile& profile_instance() { return *current(); }

void profile_reset_instance() {
  std::lock_guard<std::mutex> lock(g_profile_instance_mutex);
  if (g_instance != nullptr) *g_instance = nullptr;
}

int profile_get_int(const std::wstring& key, int def) {
  try {
    Poco::AutoPtr<velmorin::profile> p = current();
    const std::string name = full_key(key);
    if (!p->hasProperty(name)) return def;
    return velmorin::parse_config_int(velmorin::expanded_value(*p, name));
  } catch (...) {
    return 0;
  }
}

std::wstring profile_get_wstring(const std::wstring& key, const std::wstring& def) {
  try {
    Poco::AutoPtr<velmorin::profile> p = current();
    const std::string name = full_key(key);
    if (!p->hasProperty(name)) return def;
    return string_to_wstring(velmorin::expanded_value(*p, name));
  } catch (...) {
    return def;
  }
}

int profile_get_string(const std::wstring& key, wchar_t* buf, size_t capacity, const wchar_t* def) {
  if (buf == nullptr || capacity == 0) return 0;
  const std::wstring text = profile_get_wstring(key, def != nullptr ? def : L"");
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::wmemcpy(buf, text.data(), n);
  buf[n] = L'\0';
  return 0;
}

void profile_set_string(const std::wstring& key, const std::wstring& value) {
  try {
    current()->setString(full_key(key), wstring_to_string(value));
  } catch (...) {
    // Configuration writes never fail their callers.
  }
}

void profile_set_int(const std::wstring& key, int value) {
  profile_set_string(key, std::to_wstring(value));
}

int profile_save() {
  try {
    return current()->save();
  } catch (...) {
    return -1;
  }
}

void profile_set_dirty(bool dirty) { current()->set_dirty(dirty); }
