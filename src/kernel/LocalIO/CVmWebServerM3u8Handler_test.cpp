#include "kernel/LocalIO/CVmWebServerM3u8Handler.h"

#include <gtest/gtest.h>

#include "kernel/LocalIO/VmWebServerAnswers.h"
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

// No playlist yet, whether the live task exists or not: no answer, the
// connection open, and the playlist sent as soon as there is one (a task
// added after the player asked). A playlist that never comes is answered 404
// after the wait limit, so that the player is not left hanging.
TEST_F(M3u8HandlerTest, APlaylistThatIsNotThereYetIsWaitedForWithinTheLimit) {
  const std::string hash = "AABBCCDDEEFF00112233445566778899AABBCCDD";
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  const struct {
    const char* name;
    bool task_exists;
    bool playlist_comes;
  } cases[] = {
      {"unknown hash, task added late", false, true},
      {"unknown hash, no task ever", false, false},
      {"task without a playlist", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVmWebFakeServices fake;
    web_server_services_install(&fake);
    if (c.task_exists) fake.add_live_task(peer_from_hex(hash), "");
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, vmweb::get("/livestream/" + hash + ".m3u8"));
    EXPECT_EQ(pass(), "");
    m_clock.advance(CVmWebServerM3u8Handler::kPlaylistWaitMs - 100);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(m_servers.handler_count(), 1u);
    EXPECT_FALSE(m_servers.close_pending(kSock));
    if (c.playlist_comes) fake.add_live_task(peer_from_hex(hash), playlist);
    m_clock.advance(100);
    std::string bytes = pass();
    auto answers = vmweb::parse_answers(bytes);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.playlist_comes ? 200 : 404);
    EXPECT_EQ(answers[0].body, c.playlist_comes ? playlist : VM::web::not_found_body());
    EXPECT_EQ(m_servers.handler_count(), 0u);
    EXPECT_FALSE(m_servers.close_pending(kSock));
    m_servers.remove_connection(kSock);
    web_server_services_install(&m_fake);
  }
}

} // namespace web_server_m3_u8_handler_test
