/*
 * Computes MD5 with a new engine for each call, so calls share no state; both public forms use one
 * helper and differ only in how they encode its digest.
 */
#include "kernel/common/VmDigest.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

namespace {

Poco::DigestEngine::Digest md5_of_c_string(std::string_view text) {
  const size_t zero = text.find('\0');
  // "abc\0def" is hashed as the three bytes "abc".
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  Poco::MD5Engine engine;
  engine.update(text.data(), static_cast<unsigned>(text.size()));
  return engine.digest();
}

} // namespace

std::string md5_hex(std::string_view text) {
  return Poco::DigestEngine::digestToHex(md5_of_c_string(text));
}

std::string md5_raw(std::string_view text) {
  const Poco::DigestEngine::Digest digest = md5_of_c_string(text);
  return std::string(digest.begin(), digest.end());
}
