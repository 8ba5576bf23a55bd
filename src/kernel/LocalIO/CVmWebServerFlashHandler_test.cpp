/*
 * Drives the flash handler through the web server test fixture, with a fake service layer and a
 * real data file behind it. Each test sends a query through flash() and checks the returned bytes
 * at fixed offsets, together with the status that flash() leaves in m_status. The cases cover the
 * task list, task info, piece data with its refusals, and the short commands.
 */
#include "kernel/LocalIO/CVmWebServerFlashHandler.h"

#include <gtest/gtest.h>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"
#include "kernel/common/VmDigest.h"

namespace web_server_flash_handler_test {

// Reads from the highest byte down, so the result does not depend on the host's byte order. The
// caller checks the body's size first, as there is no bounds check here.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}
uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

class FlashHandlerTest : public vmweb::WebServersTest {
protected:
  // The file of 600000 bytes fills pieces 0 and 1 and part of piece 2, so piece 3 (from byte
  // 786432) lies wholly past its end. The live task is there to show that the list leaves it out.
  void SetUp() override {
    WebServersTest::SetUp();
    // Clears the shared global state, so that an upload limit set by one test does not reach the
    // next.
    global_info_reset();
    m_data = vmweb::pattern_bytes(600000);
    vmweb::write_file(root_file("data"), m_data);
    m_fake.add_vod_task(peer_from_hex(kEntity), {{L"data", root_file("data"), 0}});
    m_fake.set_flash_details(peer_from_hex(kEntity), 2, std::string("\xF0\x01", 2));
    m_fake.add_vod_task(peer_from_hex(kVirtual), {}, 5);
    m_fake.add_live_task(peer_from_hex(std::string(40, 'C')), "");
  }
  // Returns the body and overwrites m_status, so the status has to be checked before the next
  // call. The content type is the same for answers and for the 404 page.
  std::string flash(const std::string& query) {
    const auto a = request(vmweb::get("/flash" + query), kSock, 2);
    EXPECT_EQ(a.fields.at("Content-Type"), "text/html");
    m_status = a.status;
    return a.body;
  }
  static constexpr const char* kEntity = "1111111111111111111111111111111111111111";
  static constexpr const char* kVirtual = "2222222222222222222222222222222222222222";
  std::string m_data;
  int m_status = 0;
};

TEST_F(FlashHandlerTest, TaskListAndTaskInfo) {
  std::string body = flash("?command=1");
  // 12 head bytes and two hashes of 40 digits; the live task would have made it 132.
  ASSERT_EQ(body.size(), 92u);
  EXPECT_EQ(le32(body, 0), 92u);
  EXPECT_EQ(le32(body, 4), 1u);
  EXPECT_EQ(le32(body, 8), 1u);
  EXPECT_EQ(body.substr(12), std::string(kEntity) + kVirtual);

  body = flash("?command=2&taskid=" + std::string(kEntity));
  // 26 fixed bytes, 2 of bitfield, the 40-digit task id and 32 digits of MD5 text.
  ASSERT_EQ(body.size(), 26u + 2 + 40 + 32);
  EXPECT_EQ(le32(body, 0), body.size());
  EXPECT_EQ(body[12], 1);                 // found
  EXPECT_EQ(body[13], 0);                 // one sub-file
  EXPECT_EQ(le32(body, 14), 2u);          // jm kind
  EXPECT_EQ(le32(body, 18), 600000u);     // file size, low half
  EXPECT_EQ(body.substr(26, 2), std::string("\xF0\x01", 2));
  EXPECT_EQ(body.substr(28, 40), kEntity);
  EXPECT_EQ(body.substr(68), md5_hex(std::string(kEntity) + "-complete-1"));

  body = flash("?command=2&taskid=" + std::string(40, '9'));
  // An unknown task has no bitfield, hence two bytes fewer than the 100 above.
  ASSERT_EQ(body.size(), 98u);
  EXPECT_EQ(body[12], 0);
  // One digit short: refused outright instead of being answered as not found.
  flash("?command=2&taskid=" + std::string(39, '9'));
  EXPECT_EQ(m_status, 404);
}

TEST_F(FlashHandlerTest, PieceData) {
  const std::string flashid(64, 'f');
  const std::string base = "?command=3&flashid=" + flashid + "&taskid=" + kEntity;
  std::string body = flash(base + "&pieceidx=1&offset=16384&len=16384");
  ASSERT_EQ(m_status, 200);
  // 12 head + 64 flashid + 4 length + 9 message head + 16384 data bytes, so the data starts at
  // byte 89.
  ASSERT_EQ(body.size(), 16473u);
  EXPECT_EQ(le32(body, 0), 16473u);
  EXPECT_EQ(le32(body, 8), 3u);
  EXPECT_EQ(body.substr(12, 64), flashid);
  EXPECT_EQ(be32(body, 76), 16393u);
  EXPECT_EQ(body[80], 7);
  EXPECT_EQ(be32(body, 81), 1u);
  EXPECT_EQ(be32(body, 85), 16384u);
  // Piece 1 starts at 262144, and the offset within the piece is added to it.
  EXPECT_EQ(body.substr(89), m_data.substr(262144 + 16384, 16384));

  const std::string refused[] = {
      base + "&pieceidx=3&offset=0&len=16384",      // not stored (past the data)
      base + "&pieceidx=0&offset=0&len=0",          // empty
      base + "&pieceidx=0&offset=0&len=-5",         // negative length
      base + "&pieceidx=0&offset=0&len=262145",     // above one piece
      base + "&pieceidx=-1&offset=0&len=10",        // negative position
      base + "&pieceidx=16384&offset=0&len=10",     // 4 GiB: no 32-bit wrap to 0
      "?command=3&flashid=short&taskid=" + std::string(kEntity) + "&pieceidx=0&offset=0&len=1",
      "?command=3&flashid=" + flashid + "&taskid=" + std::string(40, '9') +
          "&pieceidx=0&offset=0&len=1",
  };
  // The query is printed on failure, since the loop alone would not tell which case broke.
  for (const std::string& query : refused) {
    EXPECT_EQ(flash(query), VM::web::not_found_body()) << query;
    EXPECT_EQ(m_status, 404) << query;
  }
}

TEST_F(FlashHandlerTest, SmallCommands) {
  global_info().set_global_max_uprate(90000, CVpGlobalInfo::Keep::kOn);
  const std::string first = flash("?command=4");
  ASSERT_EQ(first.size(), 16u);
  // A third of the 90000 set above.
  EXPECT_EQ(le32(first, 12), 30000u);
  // Asking again gives the same share; a repeated request does not reserve a further one.
  EXPECT_EQ(flash("?command=4"), first);
  EXPECT_EQ(le32(flash("?command=6"), 12), 0u);
  EXPECT_EQ(flash(""), VM::web::ok_page_body());
  EXPECT_EQ(flash("?command=7&address=x"), VM::web::ok_page_body());
  EXPECT_EQ(flash("?command=7&address="), VM::web::ok_page_body());
  // Command 7 without its address field and numbers without a case of their own all leave the
  // answer empty.
  for (const char* query : {"?command=7", "?command=5", "?command=8", "?command=-1"}) {
    EXPECT_EQ(flash(query), VM::web::not_found_body()) << query;
    EXPECT_EQ(m_status, 404);
  }
}

} // namespace web_server_flash_handler_test
