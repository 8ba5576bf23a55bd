#pragma once
// CVmSha1Engine: SHA-1 over data fed in parts, for info hashes and piece
// checks. One owner, one thread at a time. Finishing (digest_to or
// hex_digest) resets the engine, so the next update starts a new digest.

#include <cstddef>
#include <memory>
#include <string>

namespace Poco::Crypto {
class DigestEngine;
}

class CVmSha1Engine {
public:
  static constexpr size_t kDigestSize = 20;

  CVmSha1Engine();
  ~CVmSha1Engine();
  CVmSha1Engine(const CVmSha1Engine&) = delete;
  CVmSha1Engine& operator=(const CVmSha1Engine&) = delete;

  void update(const void* data, size_t length);
  // Finishes the digest; copies its 20 bytes into `buffer` and returns 0 only
  // when `length` is 20, otherwise leaves the buffer untouched and returns -1.
  int digest_to(void* buffer, size_t length);
  // Finishes the digest; 40 lower-case hex digits.
  std::string hex_digest();

private:
  std::unique_ptr<Poco::Crypto::DigestEngine> m_engine;
};
