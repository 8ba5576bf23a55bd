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

} // namespace web_server_live_handler_test
