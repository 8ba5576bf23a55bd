#pragma once
// The kernel's ini profile "velmorin.ini" and the profile_* helpers through
// which the configuration store reads and writes items of its section
// "participation".
//
// File format (bytes, UTF-8 text): leading white space and empty lines are
// skipped; ";" starts a comment line (only at the start of a line; "#" is an
// ordinary key character); "[name]" sets the section for the following key
// lines, and text after "]" on the same line is read as a line of its own;
// "key=value" or "key" (empty value) is stored under "section.key", or under
// "key" before any section. Keys and values are trimmed; full keys compare
// case-insensitively (ASCII) and keep the letter case they were first read or
// set in; a later line replaces an earlier value.
//
// Reads replace "${full.key}" inside a value by that key's value as the Poco
// configuration base does (at most 10 levels; see expanded_value for the
// budget the kernel's reads keep), integers are decimal or hexadecimal after
// "0x".

#include <atomic>
#include <cstddef>
#include <istream>
#include <map>
#include <mutex>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace velmorin {

// ASCII case-insensitive ordering of full keys.
struct ProfileKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class profile : public Poco::Util::AbstractConfiguration {
public:
  // Reads the file at `path` (wide, converted to UTF-8 to open it). A missing
  // or unreadable file gives an empty profile; no error leaves the
  // constructor, and whatever was parsed before a failure stays.
  explicit profile(std::wstring path);

  const std::wstring& path() const { return m_path; }

  // Set by every store through setRaw; cleared by a save that wrote (or is
  // about to write) the entries, and by set_dirty(false).
  bool dirty() const { return m_dirty.load(); }
  void set_dirty(bool dirty) { m_dirty.store(dirty); }

  // Writes the entries to the file when dirty: section by section, each
  // "[section]" once followed by its "name=value" lines in key order, keys
  // without a section first, "\n" line ends, no comments or blank lines.
  // Every key read from a file reads back unchanged: one whose section part
  // could not stand in a header (empty, with "]" or outer blanks) is written
  // whole before the headers, or under a later dot of its key. The
  // text goes to a temporary file in the same directory (created when
  // missing), which is flushed to disk and renamed over the file, so the file
  // on disk is always either the old or the new profile. Returns 0 when
  // written or when there was nothing to write, -1 when the write failed; a
  // failed save leaves the file as it was and the profile dirty, so the next
  // save tries again. Any thread; saves are serialised.
  int save();

  // Copy of the entries (tests, diagnostics).
  std::map<std::string, std::string, ProfileKeyLess> entries() const;

protected:
  ~profile() override;

  // Called by the base under its own lock.
  bool getRaw(const std::string& key, std::string& value) const override;
  // Inserts or replaces and marks the profile dirty. Line breaks in keys and
  // values become spaces so that a stored value can never add lines (and so
  // keys or sections) to the saved file; blanks at a value's ends go, as
  // the file's reader drops them, so a value reads the same after a restart.
  void setRaw(const std::string& key, const std::string& value) override;
  // Every distinct next key component below `key` + "." (every first component
  // when `key` is empty), in key order, each once.
  void enumerate(const std::string& key, Keys& range) const override;
  // Erases `key` and every key below it; does not mark the profile dirty.
  void removeRaw(const std::string& key) override;

private:
  void load(std::istream& in);
  std::string render() const; // REQUIRES: m_mutex held

  const std::wstring m_path; // constant after construction

  mutable std::mutex m_mutex; // guards m_entries
  std::map<std::string, std::string, ProfileKeyLess> m_entries;

  std::atomic<bool> m_dirty{false};
  std::mutex m_save_mutex; // one save at a time: they share the temporary file
};

// The text under `key` of `config` with its "${full.key}" references
// replaced as the configuration base replaces them (a key that does not exist
// stays as written; at most 10 levels), but within a budget of 8,192
// characters and 256 references: the base's own getString has none, and a
// few lines that each name the next several times make it work for hours.
// The kernel's longest value is a full tracker list (15 groups of 15
// addresses, about 4,300 characters); the budget still bounds what a hostile
// update file costs each read and adds to the saved profile.
// The kernel reads its profile and the update file only through this.
// Throws Poco::NotFoundException for a missing key and
// Poco::CircularReferenceException for a loop, deeper nesting or a text past
// the budget. Any thread.
std::string expanded_value(const Poco::Util::AbstractConfiguration& config, const std::string& key);
// An integer text as the configuration base reads one: decimal, or
// hexadecimal after "0x"; throws Poco::SyntaxException otherwise.
int parse_config_int(const std::string& text);

} // namespace velmorin

// File name of the kernel profile in the kernel home directory.
inline constexpr const wchar_t* kProfileFileName = L"velmorin.ini";
// Section holding the numbered items and "revision".
inline constexpr const char* kProfileSection = "participation";

// The process's profile (kernel home directory + "/velmorin.ini"), read on
// first use; safe for concurrent first callers. It is never destroyed, so
// threads still running at process exit can use it.
velmorin::profile& profile_instance();
// Tests only, with no other thread using the profile: drops the process
// profile, so the next use reads the file anew (under the current $HOME).
void profile_reset_instance();

// Integer under "participation.<key>": `def` when absent; 0 when the value
// does not parse (an empty value included) or its ${} references loop.
int profile_get_int(const std::wstring& key, int def);
// Text under "participation.<key>", or `def` when absent (or when its ${}
// references loop).
std::wstring profile_get_wstring(const std::wstring& key, const std::wstring& def = std::wstring());
// The same text copied into buf, cut to capacity - 1 characters and
// terminated; nothing is written when buf is null or capacity is 0. `def` may
// be null (empty default). Returns 0.
int profile_get_string(const std::wstring& key, wchar_t* buf, size_t capacity,
                       const wchar_t* def = nullptr);
// Stores under "participation.<key>" and marks the profile dirty. Failures are
// swallowed: configuration writes never fail their callers.
void profile_set_string(const std::wstring& key, const std::wstring& value);
void profile_set_int(const std::wstring& key, int value);
// Saves the profile when dirty (see velmorin::profile::save); 0 or -1.
int profile_save();
void profile_set_dirty(bool dirty);
