#pragma once
// Test support of the web server: a CVmWebServers driven pass by pass on a
// manual clock with the file-backed fake services installed, client
// connections without sockets (numbers only), a temporary kernel home, and a
// parser of the answers it queues.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"

namespace vmweb {

// One parsed answer: status, header fields (as sent) and body.
struct Answer {
  int status = 0;
  std::string head;
  std::map<std::string, std::string> fields;
  std::string body;
};

// Splits `bytes` into answers using Content-Length; leftover bytes (an
// incomplete answer) stay in `bytes`.
inline std::vector<Answer> parse_answers(std::string& bytes) {
  std::vector<Answer> answers;
  for (;;) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) break;
    Answer a;
    a.head = bytes.substr(0, end + 4);
    a.status = std::atoi(a.head.substr(9, 3).c_str());
    size_t pos = a.head.find("\r\n") + 2;
    while (pos < end) {
      const auto eol = a.head.find("\r\n", pos);
      const std::string line = a.head.substr(pos, eol - pos);
      const auto colon = line.find(':');
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      a.fields[line.substr(0, colon)] = value;
      pos = eol + 2;
    }
    const size_t length = std::strtoull(a.fields["Content-Length"].c_str(), nullptr, 10);
    if (bytes.size() < end + 4 + length) break;
    a.body = bytes.substr(end + 4, length);
    bytes.erase(0, end + 4 + length);
    answers.push_back(std::move(a));
  }
  return answers;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes 0..n-1 with a pattern that shows misplaced blocks.
inline std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
  return s;
}

// A CVmWebServers with the fake installed, a manual clock and a temporary
// HOME (so the kernel home and the flash cache folder are fresh).
class WebServersTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vmwebXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    if (const char* home = std::getenv("HOME")) m_old_home = home;
    setenv("HOME", m_root.c_str(), 1);
    ASSERT_EQ(kernel_home_ensure(), 0);
    web_server_services_install(&m_fake);
  }
  void TearDown() override {
    web_server_services_install(nullptr);
    if (!m_old_home.empty()) setenv("HOME", m_old_home.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  std::string root_file(const std::string& name) const { return m_root + "/" + name; }

  // One server pass, then the pool's pause; returns what was queued for sock
  // (and takes it out of the output buffer, as the listener would).
  std::string pass(int32_t sock = kSock) {
    m_servers.run();
    std::string out;
    m_servers.peek_output(sock, out, SIZE_MAX);
    m_servers.consume_output(sock, out.size());
    m_clock.advance(30);
    return out;
  }
  std::string passes(int n, int32_t sock = kSock) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += pass(sock);
    return out;
  }
  // Sends a request on a fresh connection and runs passes until one whole
  // answer arrived (at most max_passes).
  Answer request(const std::string& head, int32_t sock = kSock, int max_passes = 200) {
    m_servers.add_connection(sock);
    m_servers.append_input(sock, head);
    std::string bytes;
    for (int i = 0; i < max_passes; ++i) {
      bytes += pass(sock);
      std::string copy = bytes;
      auto answers = parse_answers(copy);
      if (!answers.empty()) {
        m_servers.remove_connection(sock);
        return answers.front();
      }
    }
    m_servers.remove_connection(sock);
    ADD_FAILURE() << "no complete answer for " << head << " got " << bytes.size() << " bytes";
    return {};
  }

  static constexpr int32_t kSock = 7;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  CVmWebFakeServices m_fake;
  CVmWebServers m_servers;
  std::string m_root;
  std::string m_old_home;
};

inline std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace vmweb
