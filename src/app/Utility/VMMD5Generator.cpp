/*
 * Computes MD5 digests as hexadecimal text, from memory in one step or from a file in 64 KiB
 * blocks, so a large file is never held whole.
 */
#include "app/Utility/VMMD5Generator.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string VMMD5Generator::md5OfBytes(std::string_view bytes) {
  Poco::MD5Engine engine;
  engine.update(bytes.data(), static_cast<unsigned>(bytes.size()));
  return Poco::DigestEngine::digestToHex(engine.digest());
}

std::optional<std::string> VMMD5Generator::caculateMD5String(std::string_view text) const {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // Tested after the cut, so text that begins with a zero byte also gives no digest.
  if (text.empty()) return std::nullopt;
  return md5OfBytes(text);
}

std::optional<std::string> VMMD5Generator::caculateMD5OfFile(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  Poco::MD5Engine engine;
  char block[64 * 1024];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) engine.update(block, static_cast<unsigned>(n));
  // fread returns 0 both at the end and on an error; without this check a partly read file would
  // yield a digest that looks valid.
  if (std::ferror(file.get())) return std::nullopt;
  return Poco::DigestEngine::digestToHex(engine.digest());
}
