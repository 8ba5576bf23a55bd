/*
 * Stores each pasteboard type as one file in a folder under the shared root, so contents outlast
 * the process. The data functions take the mutex around their file access; the string functions go
 * through them with the plain text type and take no lock themselves.
 */
#include "platform/Pasteboard.h"

#include "platform/AppHome.h"
#include "platform/AtomicFile.h"

#include <cstdio>
#include <filesystem>

namespace platform::foundation {

Pasteboard& Pasteboard::general() {
  static auto* board = new Pasteboard(AppHome::shared_root() + "/pasteboard");
  return *board;
}

Pasteboard::Pasteboard(std::string folder) : m_folder(std::move(folder)) {}

std::string Pasteboard::path_for(const std::string& type) const {
  std::string name;
  for (unsigned char c : type) {
    // A slash becomes %2F and a leading dot %2E, so a type cannot name a path outside the folder.
    // The percent sign is escaped as well, to %25, so two types never share a file.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        (c == '.' && !name.empty())) {
      name += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      name += esc;
    }
  }
  // An escape always has two digits after the sign, so a lone percent sign can stand only for the
  // empty type.
  return m_folder + "/" + (name.empty() ? std::string("%") : name);
}

std::optional<Data> Pasteboard::data_for_type(const std::string& type) const {
  std::lock_guard lock(m_mutex);
  auto bytes = AtomicFile::read(path_for(type), nullptr, 16u << 20);
  if (!bytes) return std::nullopt;
  return Data(bytes->begin(), bytes->end());
}

bool Pasteboard::set_data(const std::string& type, const Data& data) {
  std::lock_guard lock(m_mutex);
  // Keeps create_directories from throwing; the result reported is that of the write alone.
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  return AtomicFile::write(path_for(type), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool Pasteboard::remove_type(const std::string& type) {
  std::lock_guard lock(m_mutex);
  std::error_code ec;
  // False both when there was no such file and when removing it failed.
  return std::filesystem::remove(path_for(type), ec);
}

std::optional<std::string> Pasteboard::string() const {
  auto data = data_for_type(kPlainTextType);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool Pasteboard::set_string(const std::string& text) { return set_data(kPlainTextType, Data(text.begin(), text.end())); }

} // namespace platform::foundation
