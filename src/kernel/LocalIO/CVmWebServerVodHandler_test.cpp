#include "kernel/LocalIO/CVmWebServerVodHandler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "kernel/LocalIO/VmWebServerTestSupport.h"

namespace web_server_vod_handler_test {

using vmweb::Answer;

class VodHandlerTest : public vmweb::WebServersTest {
protected:
  void SetUp() override {
    WebServersTest::SetUp();
    m_data = vmweb::pattern_bytes(1000);
    m_path = root_file("a.mp4");
    vmweb::write_file(m_path, m_data);
    m_second = vmweb::pattern_bytes(3000).substr(1000);
    vmweb::write_file(root_file("b.mp4"), m_second);
    m_fake.add_vod_task(peer_from_hex(kHash),
                        {{L"a.mp4", m_path, 0}, {L"b.mp4", root_file("b.mp4"), 0}});
  }
  Answer movie(const std::string& query, const std::string& range = "") {
    return request(vmweb::get("/movie/" + std::string(kHash) + ".mp4" + query,
                              range.empty() ? "" : "Range: " + range + "\r\n"));
  }
  static constexpr const char* kHash = "0123456789ABCDEF0123456789ABCDEF01234567";
  std::string m_data, m_second, m_path;
};

TEST_F(VodHandlerTest, RangeTable) {
  const struct {
    const char* range;
    int status;
    const char* content_range;
    size_t first, count;
  } cases[] = {
      {"", 200, "bytes 0-999/1000", 0, 1000},
      {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
      {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"bytes=0-0", 200, "bytes 0-999/1000", 0, 1000}, // a last position of 0 is none: all of it
      {"bytes=0-", 200, "bytes 0-999/1000", 0, 1000}, // no last position: to the end
      {"bytes=7-00", 206, "bytes 7-999/1000", 7, 993},  // no last position: to the end
      {"bytes=500-0", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=0x10-0x1F", 206, "bytes 16-31/1000", 16, 16},
      {"bytes=-500", 206, "bytes 500-999/1000", 500, 500}, // the last 500 bytes
      {"bytes=-1", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=-999", 206, "bytes 1-999/1000", 1, 999},
      {"bytes=-1000", 206, "bytes 0-999/1000", 0, 1000}, // all of it, still a range
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-0x10", 206, "bytes 984-999/1000", 984, 16},
      {"bytes=-", 200, "bytes 0-999/1000", 0, 1000},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100}, // last cut to the end
      {"bytes=abc-5", 200, "bytes 0-999/1000", 0, 1000},       // reported, ignored
      {"bytes=10-xyz", 206, "bytes 10-999/1000", 10, 990},
      {"items=1-2", 200, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
      {"bytes=200-100", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0}, // asks for no byte
      {"bytes=-00", 416, "bytes */1000", 0, 0},
      {"bytes=-x", 200, "bytes 0-999/1000", 0, 1000}, // reported, ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const Answer a = movie("?movie_index=0", c.range);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.fields.at("Content-Range"), c.content_range);
    EXPECT_EQ(a.fields.at("Content-Type"), "video/mp4");
    EXPECT_EQ(a.fields.at("Content-Length"), std::to_string(c.count));
    EXPECT_EQ(a.body, m_data.substr(c.first, c.count));
  }
  EXPECT_EQ(m_fake.reports().size(), 3u);
  EXPECT_EQ(m_fake.reports()[0].rfind("/PC/temporary?rprotocol=1*_*temp_value=WEBSERVER+"
                                      "REQUEST_RANGE+begin=abc+end=5+ip=0.0.0.0+mac=000000000000+"
                                      "ver=2.8.8.124Beta+dev=0x88+uver=",
                                      0),
            0u)
      << m_fake.reports()[0];
}

// A HEAD answer is the GET answer's header without its body, and reads no
// data; the connection then serves the next request.
TEST_F(VodHandlerTest, HeadIsTheHeaderAloneAndTheConnectionGoesOn) {
  const std::string target = "/movie/" + std::string(kHash) + ".mp4";
  const struct {
    const char* range;
    const char* status_line;
    const char* length;
  } cases[] = {
      {"", "HTTP/1.0 200 OK\r\n", "Content-Length: 1000\r\n"},
      {"Range: bytes=100-199\r\n", "HTTP/1.0 206 Partial Content\r\n", "Content-Length: 100\r\n"},
      {"Range: bytes=-10\r\n", "HTTP/1.0 206 Partial Content\r\n", "Content-Length: 10\r\n"},
  };
  m_servers.add_connection(kSock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const int reads = m_fake.read_attempts();
    m_servers.append_input(kSock, "HEAD " + target + " HTTP/1.1\r\n" + c.range + "\r\n");
    const std::string head = passes(20);
    EXPECT_EQ(head.rfind(c.status_line, 0), 0u) << head;
    EXPECT_NE(head.find(c.length), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\n\r\n"), head.size() - 4) << head; // nothing after the header
    EXPECT_EQ(m_fake.read_attempts(), reads);
    EXPECT_EQ(m_servers.handler_count(), 0u);
    EXPECT_FALSE(m_servers.close_pending(kSock));

    m_servers.append_input(kSock, vmweb::get(target, c.range));
    std::string bytes = passes(20);
    auto answers = vmweb::parse_answers(bytes);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].head.substr(0, answers[0].head.find("Date:")),
              head.substr(0, head.find("Date:")));
    EXPECT_EQ(answers[0].body.size(), std::stoul(answers[0].fields.at("Content-Length")));
    EXPECT_TRUE(bytes.empty());
  }
  m_servers.remove_connection(kSock);
}

// A file answer carries the fields of the server's header list and no
// validator. A resumed range's If-Range (a tag or a date that some other
// answer gave) may then name another file: the whole file goes out with 200,
// never a range of one file spliced onto the bytes of another.
TEST_F(VodHandlerTest, AnyIfRangeGetsTheWholeFile) {
  const Answer plain = movie("?movie_index=0", "bytes=100-");
  std::vector<std::string> names;
  for (const auto& field : plain.fields)
    names.push_back(field.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Accept-Ranges", "Connection", "Content-Length",
                                             "Content-Range", "Content-Type", "Date", "Server"}));
  EXPECT_EQ(plain.body, m_data.substr(100));

  for (const std::string& if_range :
       {"\"" + std::string(kHash) + "-0-1000\"", std::string("W/\"x\""),
        std::string("Tue, 15 Nov 1994 08:12:31 GMT")}) {
    SCOPED_TRACE(if_range);
    const Answer a = request(vmweb::get("/movie/" + std::string(kHash) + ".mp4?movie_index=0",
                                        "Range: bytes=100-\r\nIf-Range: " + if_range + "\r\n"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.fields.at("Content-Range"), "bytes 0-999/1000");
    EXPECT_EQ(a.body, m_data);
  }
}

TEST_F(VodHandlerTest, SubFileChoice) {
  const struct {
    const char* query;
    int status;
    const std::string* body;
  } cases[] = {
      {"?movie_index=1", 200, &m_second},
      {"?movie_index=abc", 200, &m_data},
      {"", 200, &m_data},
      {"?file_name=a.mp4", 200, &m_data},
      {"?movie_index=2", 404, nullptr},
      {"?movie_index=-1", 404, nullptr},
      {"?file_name=b.mp4", 404, nullptr}, // only the first sub-file is compared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer a = movie(c.query);
    EXPECT_EQ(a.status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(a.body, *c.body);
    } else {
      EXPECT_EQ(a.fields.at("Content-Type"), "text/html");
      EXPECT_EQ(a.body.size(), 158u);
    }
  }
  EXPECT_EQ(request(vmweb::get("/movie/nothex.mp4")).status, 404);
  EXPECT_EQ(request(vmweb::get("/tv/" + std::string(40, '9') + ".mp4")).status, 404);
}

TEST_F(VodHandlerTest, LargeFileGoesOutIn64KiBBlocksOnePerPass) {
  const std::string data = vmweb::pattern_bytes(1000000);
  vmweb::write_file(root_file("big.mp4"), data);
  const std::string hash(40, 'A');
  m_fake.add_vod_task(peer_from_hex(hash), {{L"big.mp4", root_file("big.mp4"), 0}});
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/movie/" + hash + ".mp4"));
  std::string bytes = pass();
  std::string header = bytes; // the header alone: the first read waits 200 ms
  auto parsed = vmweb::parse_answers(header);
  ASSERT_TRUE(parsed.empty());
  EXPECT_NE(bytes.find("Content-Length: 1000000\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Content-Range: bytes 0-999999/1000000\r\n"), std::string::npos);
  const size_t head_size = bytes.size();
  std::vector<size_t> blocks;
  for (int i = 0; i < 40; ++i) {
    const std::string got = pass();
    if (!got.empty()) blocks.push_back(got.size());
    bytes += got;
  }
  ASSERT_EQ(blocks.size(), 16u);
  for (size_t i = 0; i < 15; ++i)
    EXPECT_EQ(blocks[i], 65536u);
  EXPECT_EQ(blocks[15], 16960u);
  EXPECT_EQ(bytes.substr(head_size), data);
  EXPECT_EQ(m_servers.handler_count(), 0u);
}

TEST_F(VodHandlerTest, MissingDataIsRetriedEvery200MsUntilStored) {
  m_fake.set_stored_limit(peer_from_hex(kHash), 0);
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/movie/" + std::string(kHash) + ".mp4"));
  std::string bytes = pass(); // header only
  ASSERT_NE(bytes.find("200 OK"), std::string::npos);
  m_clock.advance(1000); // first attempt after more than 200 ms, then one per 200 ms
  const int before = m_fake.read_attempts();
  for (int i = 0; i < 20; ++i)
    bytes += pass(); // 20 passes of 30 ms: 600 ms
  EXPECT_GE(m_fake.read_attempts() - before, 2);
  EXPECT_LE(m_fake.read_attempts() - before, 4);
  m_fake.set_stored_limit(peer_from_hex(kHash), UINT64_MAX);
  bytes += passes(10);
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, m_data);
}

// A player waiting for a block the task does not hold waits while bytes
// reach the task from some source, however long; when nothing comes from
// anywhere for kNothingComesMs, or the task is gone, its answer ends and the
// connection closes after what was sent, instead of a silent stall.
TEST_F(VodHandlerTest, AWaitForDataThatNothingBringsEndsTheAnswer) {
  using Receiving = IVmWebServerServices::Receiving;
  const int64_t kLimit = CVmWebServerVodHandler::kNothingComesMs;
  const struct {
    const char* name;
    Receiving receiving;
    int64_t ends_after_ms; // -1: still waiting after 3 limits
  } cases[] = {
      {"nothing reaches the task", Receiving::kIdle, kLimit},
      {"bytes keep reaching the task", Receiving::kReceiving, -1},
      {"the task is gone", Receiving::kNoTask, 0},
  };
  const VM::peer hash = peer_from_hex(kHash);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake.set_stored_limit(hash, 0);
    m_fake.set_receiving(hash, Receiving::kReceiving);
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, vmweb::get("/movie/" + std::string(kHash) + ".mp4"));
    std::string bytes = pass();
    ASSERT_NE(bytes.find("200 OK"), std::string::npos);
    m_clock.advance(1000);
    bytes += pass(); // a first attempt while the task still receives
    m_fake.set_receiving(hash, c.receiving);
    const int64_t start = now_ms();
    int64_t ended = -1;
    while (now_ms() - start < 3 * kLimit) {
      bytes += pass();
      m_clock.advance(200);
      if (m_servers.close_pending(kSock)) {
        ended = now_ms() - start;
        break;
      }
    }
    if (c.ends_after_ms < 0) {
      EXPECT_EQ(ended, -1);
      // Whatever it waited for comes in the end, and the answer is whole.
      m_fake.set_stored_limit(hash, UINT64_MAX);
      bytes += passes(10);
      auto answers = vmweb::parse_answers(bytes);
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].body, m_data);
    } else {
      EXPECT_GE(ended, c.ends_after_ms);
      EXPECT_LE(ended, c.ends_after_ms + 1000);
      EXPECT_EQ(m_servers.handler_count(), 0u);
    }
    m_servers.remove_connection(kSock);
  }
}

TEST_F(VodHandlerTest, ParseNumber) {
  EXPECT_EQ(CVmWebServerVodHandler::parse_number("0"), 0u);
  EXPECT_EQ(CVmWebServerVodHandler::parse_number("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(CVmWebServerVodHandler::parse_number("0XfF"), 255u);
  for (const char* bad : {"", "0x", "1 ", "-1", "12a", "0xg", "18446744073709551616"})
    EXPECT_THROW(CVmWebServerVodHandler::parse_number(bad), Poco::SyntaxException) << bad;
}

} // namespace web_server_vod_handler_test
