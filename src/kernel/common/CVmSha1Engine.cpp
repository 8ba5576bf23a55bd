#include "kernel/common/CVmSha1Engine.h"

#include <algorithm>
#include <cstring>

#include <Poco/Crypto/Crypto.h>
#include <Poco/Crypto/DigestEngine.h>

// The crypto library's engine: every stored piece is hashed when it arrives
// and again each time it is loaded for a peer, and the portable engine took
// several times as long per byte.
CVmSha1Engine::CVmSha1Engine() {
  // The library is set up once for the process: each engine would otherwise
  // set it up and tear it down again (seeding its random source each time).
  static const bool s_library_ready = (Poco::Crypto::initializeCrypto(), true);
  (void)s_library_ready;
  m_engine = std::make_unique<Poco::Crypto::DigestEngine>("SHA1");
}

CVmSha1Engine::~CVmSha1Engine() = default;

void CVmSha1Engine::update(const void* data, size_t length) {
  // The engine takes the length as unsigned; feed very large buffers in parts.
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const size_t part = std::min<size_t>(length, 1u << 30);
    m_engine->update(bytes, static_cast<unsigned>(part));
    bytes += part;
    length -= part;
  }
}

int CVmSha1Engine::digest_to(void* buffer, size_t length) {
  const Poco::DigestEngine::Digest& digest = m_engine->digest();
  if (buffer == nullptr || length != kDigestSize || digest.size() != kDigestSize) return -1;
  std::memcpy(buffer, digest.data(), kDigestSize);
  return 0;
}

std::string CVmSha1Engine::hex_digest() {
  return Poco::DigestEngine::digestToHex(m_engine->digest());
}
