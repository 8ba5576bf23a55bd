/*
 * Runs the real download code against a small loopback HTTP server and checks both the return code
 * and what ends up on disk. TinyHttpServer gives one fixed answer from its own thread and keeps
 * each request head, so a test can also compare the bytes that were sent. The helper functions
 * build those answers, whole or cut short, and the tests read the target file back through the
 * fixture's temporary home.
 */
#include "kernel/source/CVmGetHttpFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "foundation/VmSettings.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace {

using VM::CVmGetHttpFile;

// A one-connection-at-a-time HTTP stand-in on 127.0.0.1: reads a request head,
// writes the canned answer bytes and closes the connection, which lets a test
// cut a body short.
class TinyHttpServer {
public:
  // Port 0 lets the system pick a free port, which port() reads back from the bound socket. The
  // thread starts in the body, once all members are constructed, because serve uses them at once.
  explicit TinyHttpServer(std::string answer)
      : m_answer(std::move(answer)), m_socket(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    m_thread = std::thread([this] { serve(); });
  }
  // The flag must be set before the join, or serve would loop on and the join never return. An
  // idle server sees it within one poll of 20 ms.
  ~TinyHttpServer() {
    m_stop = true;
    m_thread.join();
  }

  uint16_t port() const { return m_socket.address().port(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

private:
  void serve() {
    while (!m_stop) {
      try {
        // Wakes up regularly only to notice the end of the test.
        if (!m_socket.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) continue;
        Poco::Net::StreamSocket client = m_socket.acceptConnection();
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        std::string head;
        char c;
        // Reads byte by byte up to the blank line that ends a request head. A GET has no body, so
        // nothing of the request is left unread.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
               client.receiveBytes(&c, 1) == 1) {
          head += c;
        }
        {
          // Stored before the answer goes out, so the request is already in the list when the
          // client's download returns.
          std::lock_guard<std::mutex> lock(m_mutex);
          m_requests.push_back(head);
        }
        client.sendBytes(m_answer.data(), static_cast<int>(m_answer.size()));
        // Ends the connection right after the answer bytes: with fewer bytes than announced this
        // is a dropped body, with no length at all it is the regular end.
        client.shutdownSend();
        client.close();
      } catch (...) {
      }
    }
  }

  const std::string m_answer;
  Poco::Net::ServerSocket m_socket;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

const std::string kBody = "[common]\nrevision=2\nupload_log_priority=6\n";
const std::string kOld = "[common]\nrevision=1\n";

std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

std::string with_length(const std::string& status, const std::string& body) {
  return answer(status, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// The body as two chunks, with or without the closing empty chunk.
std::string chunked(const std::string& body, bool complete) {
  char size[32];
  const size_t half = body.size() / 2;
  std::string out;
  std::snprintf(size, sizeof size, "%zx\r\n", half);
  out += size + body.substr(0, half) + "\r\n";
  std::snprintf(size, sizeof size, "%zx\r\n", body.size() - half);
  out += size + body.substr(half) + "\r\n";
  if (complete) out += "0\r\n\r\n";
  return out;
}

class CVmGetHttpFileTest : public ::testing::Test {
protected:
  ScopedTempHome m_home;
};

TEST_F(CVmGetHttpFileTest, OnlyAWhole200AnswerReplacesTheFile) {
  // Return code and file are checked apart, because a 404 or 206 is still an exchange that ran:
  // download returns 0 yet leaves the old file.
  struct Case {
    const char* name;
    std::string answer;
    int rc;
    bool replaced;
  };
  // One byte over the limit, 4194305, and only announced: download refuses on Content-Length
  // alone, so the short kBody is enough.
  const std::string big = std::to_string(CVmGetHttpFile::kMaxBodyBytes + 1);
  // In the mid-chunk case the cut at 20 bytes keeps the 4 bytes of the first size line and 16 of
  // that chunk's 21 data bytes.
  const std::vector<Case> cases = {
      {"200 with length", with_length("200 OK", kBody), 0, true},
      {"200 chunked", answer("200 OK", "Transfer-Encoding: chunked\r\n", chunked(kBody, true)), 0,
       true},
      {"chunked, dropped mid-chunk",
       answer("200 OK", "Transfer-Encoding: chunked\r\n", chunked(kBody, false).substr(0, 20)), -1,
       false},
      {"chunked, dropped before the last chunk",
       answer("200 OK", "Transfer-Encoding: chunked\r\n", chunked(kBody, false)), -1, false},
      {"200 up to close", answer("200 OK", "", kBody), 0, true},
      {"404", with_length("404 Not Found", "missing"), 0, false},
      {"206", with_length("206 Partial Content", kBody), 0, false},
      {"dropped mid-body", answer("200 OK", "Content-Length: 1000\r\n", kBody), -1, false},
      {"dropped before the body", answer("200 OK", "Content-Length: 10\r\n", ""), -1, false},
      {"dropped in the head", "HTTP/1.1 200 OK\r\nContent-Le", -1, false},
      {"not HTTP", "SSH-2.0-nothing\r\n\r\n", -1, false},
      {"oversized", answer("200 OK", "Content-Length: " + big + "\r\n", kBody), -1, false},
  };
  for (const Case& c : cases) {
    m_home.write("temp_config.ini", kOld);
    TinyHttpServer server(c.answer);
    EXPECT_EQ(CVmGetHttpFile::download(server.url("/f.ini"), m_home.path("temp_config.ini")), c.rc)
        << c.name;
    EXPECT_EQ(*m_home.read("temp_config.ini"), c.replaced ? kBody : kOld) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
  // No temporary file is left behind by any of them.
  size_t files = 0;
  // Only temp_config.ini may remain; a leftover temporary file would sit beside it and raise the
  // count.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_home.home()))
    ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(CVmGetHttpFileTest, RefusedUrlsAndConnectionsLeaveTheFile) {
  m_home.write("temp_config.ini", kOld);
  const std::string path = m_home.path("temp_config.ini");
  uint16_t closed_port = 0;
  {
    // Binds a free port to learn its number and releases it at the end of the block, so that the
    // connection below finds no listener.
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    closed_port = probe.address().port();
  }
  EXPECT_EQ(CVmGetHttpFile::download("", path), -1);
  EXPECT_EQ(CVmGetHttpFile::download("http://127.0.0.1/x", ""), -1);
  EXPECT_EQ(CVmGetHttpFile::download("ftp://127.0.0.1/x", path), -1);
  EXPECT_EQ(CVmGetHttpFile::download("http:///x", path), -1);
  EXPECT_EQ(
      CVmGetHttpFile::download("http://127.0.0.1:" + std::to_string(closed_port) + "/x", path), -1);
  EXPECT_EQ(*m_home.read("temp_config.ini"), kOld);
}

TEST_F(CVmGetHttpFileTest, RequestLineAndRange) {
  TinyHttpServer server(with_length("200 OK", kBody));
  const std::string path = m_home.path("out");
  // An empty path in the URL is requested as "/". Of the three calls only 10 to 20 sends a Range
  // header: 5 to 5 fails the test that first is below last, and -1 is below 0.
  EXPECT_EQ(CVmGetHttpFile::download(server.url(""), path, 10, 20), 0);
  EXPECT_EQ(CVmGetHttpFile::download(server.url("/a?b=c"), path, 5, 5), 0);
  EXPECT_EQ(CVmGetHttpFile::download(server.url("/a"), path, -1, 20), 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].rfind("GET / HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nRange: bytes=10-20\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /a?b=c HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_EQ(requests[1].find("Range"), std::string::npos);
  EXPECT_EQ(requests[2].find("Range"), std::string::npos);
}

TEST_F(CVmGetHttpFileTest, StartDownloadsTheUpdateFileOncePerGetter) {
  TinyHttpServer server(with_length("200 OK", kBody));
  VM::settings_set("update_host", "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(CVmGetHttpFile::update_url(), "http://127.0.0.1:" + std::to_string(server.port()) +
                                              "/vpupdate/INI/config_update_velplayer.txt");
  EXPECT_EQ(CVmGetHttpFile::local_path(), m_home.path("temp_config.ini"));
  std::filesystem::remove_all(m_home.home()); // the getter makes the directory

  CVmGetHttpFile getter;
  getter.start();
  getter.start(); // during the download
  getter.wait();
  EXPECT_FALSE(getter.running());
  EXPECT_EQ(*m_home.read("temp_config.ini"), kBody);
  // m_thread stays set after the join, so start returns early and the second wait finds nothing
  // joinable.
  getter.start(); // after it
  getter.wait();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /vpupdate/INI/config_update_velplayer.txt HTTP/1.1\r\n", 0), 0u);
  VM::settings_reset();
}

} // namespace
