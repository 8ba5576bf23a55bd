#pragma once
// The general pasteboard: data by type name, kept in files under the shared
// root so that what is put there outlives the application's own folder (the
// device identifier's shared copy relies on that). Writes are atomic.
// Thread-safe.

#include "platform/Value.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class Pasteboard {
public:
  static constexpr const char* kPlainTextType = "public.utf8-plain-text";

  // <AppHome shared root>/pasteboard
  static Pasteboard& general();
  explicit Pasteboard(std::string folder);

  std::optional<Data> data_for_type(const std::string& type) const;
  bool set_data(const std::string& type, const Data& data);
  bool remove_type(const std::string& type);

  std::optional<std::string> string() const;
  bool set_string(const std::string& text);

private:
  // One file per type; the name escapes everything but [A-Za-z0-9._-].
  std::string path_for(const std::string& type) const;

  const std::string m_folder;
  mutable std::mutex m_mutex;
};

} // namespace platform::foundation
