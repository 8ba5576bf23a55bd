#include "kernel/LocalIO/CVmWebServerLiveHandler.h"

#include <gtest/gtest.h>

#include "kernel/LocalIO/VmWebServerTestSupport.h"

namespace web_server_live_handler_test {

class LiveHandlerTest : public vmweb::WebServersTest {
protected:
  void SetUp() override {
    WebServersTest::SetUp();
    m_chunk = vmweb::pattern_bytes(200000);
    vmweb::write_file(root_file("7.ts"), m_chunk);
    vmweb::write_file(root_file("0.ts"), "zero");
    m_fake.add_live_task(peer_from_hex(kHash), "#EXTM3U\n");
    m_fake.add_live_chunk(peer_from_hex(kHash), 7, root_file("7.ts"));
    m_fake.add_live_chunk(peer_from_hex(kHash), 0, root_file("0.ts"));
  }
  static constexpr const char* kHash = "00112233445566778899AABBCCDDEEFF00112233";
  std::string m_chunk;
};

TEST_F(LiveHandlerTest, ChunkStreamsInBlocksWithStatus200EvenWithRange) {
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/live/" + std::string(kHash) + ".ts?seq=7",
                                           "Range: bytes=10-20\r\n"));
  std::string bytes;
  std::vector<size_t> sizes;
  for (int i = 0; i < 30; ++i) {
    const std::string got = pass();
    if (!got.empty()) sizes.push_back(got.size());
    bytes += got;
  }
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].fields["Content-Type"], "application/octet-stream");
  EXPECT_EQ(answers[0].fields["Content-Length"], "200000");
  EXPECT_EQ(answers[0].fields.count("Content-Range"), 0u);
  EXPECT_EQ(answers[0].body, m_chunk);
  ASSERT_EQ(sizes.size(), 5u); // header, then 3 x 65536 and 3392
  EXPECT_EQ(sizes[1], 65536u);
  EXPECT_EQ(sizes[4], 3392u);
}

TEST_F(LiveHandlerTest, UnknownChunksAre404AtOnceAndSeqIsAtoi) {
  const std::string base = "/live/" + std::string(kHash);
  for (const std::string& target : {base, base + "?seq=8", "/live/" + std::string(40, '1') +
                                                              "?seq=7"}) {
    const auto a = request(vmweb::get(target), kSock, 2);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body.size(), 158u);
  }
  EXPECT_EQ(request(vmweb::get(base + "?seq=abc")).body, "zero");
}

TEST_F(LiveHandlerTest, MissingSecondBlockIsRetriedEveryPass) {
  m_fake.set_stored_limit(peer_from_hex(kHash), 65536);
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/live/" + std::string(kHash) + "?seq=7"));
  passes(12); // header and the first block
  const int before = m_fake.read_attempts();
  passes(5);
  EXPECT_EQ(m_fake.read_attempts() - before, 5);
}

// A chunk the origin lists but never delivers: its reader waits as long as
// the steady playlist waits for a late chunk, counted from the last block
// that went out, and then the answer ends and the connection closes, so the
// player moves on. A block that comes within the bound keeps the answer
// going to its end.
TEST_F(LiveHandlerTest, AWaitForAChunkThatNeverComesEndsTheAnswer) {
  const int64_t kLimit = CVmWebServerLiveHandler::kChunkWaitMs;
  const struct {
    const char* name;
    uint64_t stored;        // bytes of the chunk stored when the request comes
    int64_t more_after_ms;  // the whole chunk stored after this long; -1 never
    size_t body_before_end; // body bytes sent when the answer ends
  } cases[] = {
      {"no byte of the chunk comes", 0, -1, 0},
      {"the second block never comes", 65536, -1, 65536},
      {"the rest comes just inside the bound", 65536, kLimit - 500, 200000},
  };
  const VM::peer hash = peer_from_hex(kHash);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake.set_stored_limit(hash, c.stored);
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, vmweb::get("/live/" + std::string(kHash) + "?seq=7"));
    std::string bytes = passes(12); // the header, and the first block when stored
    const int64_t start = now_ms();
    int64_t ended = -1;
    while (now_ms() - start < 3 * kLimit && !m_servers.close_pending(kSock)) {
      if (c.more_after_ms >= 0 && now_ms() - start >= c.more_after_ms)
        m_fake.set_stored_limit(hash, UINT64_MAX);
      bytes += pass();
      m_clock.advance(200);
      if (m_servers.close_pending(kSock)) ended = now_ms() - start;
    }
    const size_t head_end = bytes.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_NE(bytes.substr(0, head_end).find("200 OK"), std::string::npos);
    EXPECT_EQ(bytes.substr(head_end + 4), m_chunk.substr(0, c.body_before_end));
    if (c.more_after_ms < 0) {
      EXPECT_GE(ended, kLimit - 400);
      EXPECT_LE(ended, kLimit + 500);
      EXPECT_EQ(m_servers.handler_count(), 0u);
    } else {
      EXPECT_EQ(ended, -1);
    }
    m_servers.remove_connection(kSock);
  }
}

} // namespace web_server_live_handler_test
