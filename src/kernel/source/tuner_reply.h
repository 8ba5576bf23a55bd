#pragma once
// tuner_reply: reads a locator's JSON answer
//   {"return":"succ","playlist":[{"urls":["http://host:port/...", ...]}, ...]}
// and registers every media-server address of the first playlist element in
// tuner_ms_table under the hash: its host and port, whatever its scheme
// ("http" or any other: every one names a media server). Results: 50
// addresses read, 51 unreadable (not JSON, empty playlist, a bad URL), 52
// "return" is "error". Addresses registered before a failure stay registered.

#include <string>

class tuner_reply {
public:
  static constexpr int kOk = 50;
  static constexpr int kUnreadable = 51;
  static constexpr int kError = 52;
  // A reply with more URLs than this is read only this far: each URL becomes
  // a source the kernel connects to, and a server's list is not believed
  // past any real one.
  static constexpr size_t kMaxUrls = 64;

  void set_body(std::string body) { m_body = std::move(body); }
  const std::string& body() const { return m_body; }
  // `hash`: the task's 20 raw bytes.
  int parse(const std::string& hash) const;

private:
  std::string m_body;
};
