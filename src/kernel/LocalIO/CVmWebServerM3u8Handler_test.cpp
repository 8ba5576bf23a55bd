#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"

#include <gtest/gtest.h>

#include "kernel/LocalIO/VmWebServerTestSupport.h"

namespace web_server_m3_u8_handler_test {

class M3u8HandlerTest : public vmweb::WebServersTest {};

TEST_F(M3u8HandlerTest, WaitsForThePlaylistThenSendsItWhole) {
  const std::string hash = "AABBCCDDEEFF00112233445566778899AABBCCDD";
  m_fake.add_live_task(peer_from_hex(hash), "");
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/livestream/" + hash + ".m3u8?codec=ts"));
  EXPECT_EQ(passes(5), "");
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:3\n";
  m_fake.set_playlist(peer_from_hex(hash), playlist);
  std::string bytes = pass();
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].fields["Content-Type"], "application/vnd.apple.mpegurl");
  EXPECT_EQ(answers[0].body, playlist);
  EXPECT_EQ(m_servers.handler_count(), 0u);
}

TEST_F(M3u8HandlerTest, UnknownTaskIsAnswered404AtOnce) {
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/livestream/" + std::string(40, '1') + ".m3u8"));
  std::string bytes = pass();
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 404);
  EXPECT_EQ(m_servers.handler_count(), 0u);
}

TEST_F(M3u8HandlerTest, ExistingTaskWithoutPlaylistIsAnswered404AfterTheWaitLimit) {
  const std::string hash = "AABBCCDDEEFF00112233445566778899AABBCCDD";
  m_fake.add_live_task(peer_from_hex(hash), "");
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/livestream/" + hash + ".m3u8"));
  EXPECT_EQ(pass(), "");
  m_clock.advance(CVmWebServerM3u8Handler::kPlaylistWaitMs - 100);
  EXPECT_EQ(pass(), "");
  m_clock.advance(100);
  std::string bytes = pass();
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 404);
}

} // namespace web_server_m3_u8_handler_test
