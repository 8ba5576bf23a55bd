#pragma once
// MD5 digests as 32 lower-case hexadecimal digits: HTTP-cache file names,
// ad-material checks and the device identifier. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

class VMMD5Generator {
public:
  // The digest of the text up to its first zero byte; nullopt for empty text.
  std::optional<std::string> caculateMD5String(std::string_view text) const;
  // The digest of the file's bytes; nullopt when it cannot be opened or read
  // to the end (a folder, a missing file, a read error).
  std::optional<std::string> caculateMD5OfFile(const std::string& path) const;
  // The digest of any bytes, zero bytes included.
  static std::string md5OfBytes(std::string_view bytes);
};
