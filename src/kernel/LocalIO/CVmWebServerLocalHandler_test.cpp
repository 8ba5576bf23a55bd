#include "kernel/LocalIO/CVmWebServerLocalHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/VmUtf.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"

namespace web_server_local_handler_test {

class LocalHandlerTest : public vmweb::WebServersTest {
protected:
  void SetUp() override {
    WebServersTest::SetUp();
    m_folder = wstring_to_string(CVmWebServerLocalHandler::cache_folder());
    std::filesystem::create_directories(m_folder);
  }
  std::string m_folder;
};

TEST_F(LocalHandlerTest, AnswersTable) {
  const std::string swf = vmweb::pattern_bytes(150000);
  vmweb::write_file(m_folder + "banner.swf", swf);
  vmweb::write_file(m_folder + "empty.flv", "");
  vmweb::write_file(root_file("secret.txt"), "secret");
  std::filesystem::create_directories(m_folder + "dir.swf");
  const std::string policy = VM::web::crossdomain_body();
  const struct {
    const char* target;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"/test.js", 200, "text/javascript", "T.observer.send('client.server');"},
      {"/test.js/x.js", 200, "text/javascript", "T.observer.send('client.server');"},
      {"/ad/banner.swf", 200, "video/swf", swf},
      {"/money/banner.swf", 200, "video/swf", swf},
      {"/ad/page.xml", 200, "text/xml", policy},
      {"/report?a=1&b=2", 200, "text/plain", "a=1&b=2"},
      {"/report", 200, "text/plain", "/report"},
      {"/report?", 404, "text/html", VM::web::not_found_body()},
      {"/ad/banner.swf?x=1", 404, "text/html", VM::web::not_found_body()},
      {"/ad/missing.swf", 404, "text/html", VM::web::not_found_body()},
      {"/ad/empty.flv", 404, "text/html", VM::web::not_found_body()},
      {"/ad/dir.swf", 404, "text/html", VM::web::not_found_body()},
      {"/ad/banner", 404, "text/html", VM::web::not_found_body()},
      {"/ad/../../secret.txt", 404, "text/html", VM::web::not_found_body()},
      {"/ad/..", 404, "text/html", VM::web::not_found_body()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto a = request(vmweb::get(c.target));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.fields.at("Content-Type"), c.type);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(LocalHandlerTest, FileSentInPiecesOfAtMost64KiB) {
  vmweb::write_file(m_folder + "clip.flv", vmweb::pattern_bytes(140000));
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/ad/clip.flv"));
  std::vector<size_t> sizes;
  for (int i = 0; i < 6; ++i)
    if (const std::string got = pass(); !got.empty()) sizes.push_back(got.size());
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_GT(sizes[0], 65536u); // header and the first piece
  EXPECT_EQ(sizes[1], 65536u);
  EXPECT_EQ(sizes[2], 140000u - 2 * 65536u);
}

TEST_F(LocalHandlerTest, FileThatShrinksAfterTheHeaderClosesTheConnection) {
  vmweb::write_file(m_folder + "clip.flv", vmweb::pattern_bytes(140000));
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/ad/clip.flv"));
  const std::string first = pass();
  vmweb::write_file(m_folder + "clip.flv", "short");
  const std::string rest = passes(3);
  EXPECT_EQ(rest.find('\0'), std::string::npos);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(m_servers.handler_count(), 0u);
  EXPECT_TRUE(m_servers.close_pending(kSock));
}

// A name taken from a header or query field goes through the same check as
// one from the path: the server routes none of these requests to the handler
// any more, and the handler refuses them itself as well.
TEST_F(LocalHandlerTest, NamesThatWouldLeaveTheCacheFolderAreRefusedWhereverTheyComeFrom) {
  vmweb::write_file(root_file("secret.txt"), "secret");
  vmweb::write_file(m_folder + "banner.swf", "inside");
  const std::string escape = "../../../../secret.txt";
  const std::string heads[] = {
      "GET xad HTTP/1.0\r\nfile_name: " + escape + "\r\nfile_type: txt\r\n\r\n",
      "GET xad?file_name=" + escape + "&file_type=txt HTTP/1.0\r\n\r\n",
      "GET xad HTTP/1.0\r\nfile_name: " + root_file("secret.txt") + "\r\nfile_type: txt\r\n\r\n",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    const auto routed = request(head);
    EXPECT_EQ(routed.status, 404);
    EXPECT_EQ(routed.body, VM::web::not_found_body());
    CVmWebServerLocalHandler handler(1, kSock, 1);
    ASSERT_EQ(handler.recv(head), 0);
    handler.prepare();
    EXPECT_EQ(handler.status(), 404);
  }
  // A name with a NUL is refused too, though the file before it exists.
  std::string nul = "GET xad HTTP/1.0\r\nfile_name: banner.swf";
  nul += '\0';
  nul += ".txt\r\nfile_type: txt\r\n\r\n";
  CVmWebServerLocalHandler handler(1, kSock, 1);
  ASSERT_EQ(handler.recv(nul), 0);
  handler.prepare();
  EXPECT_EQ(handler.status(), 404);
  // The path's own names are served as before.
  EXPECT_EQ(request(vmweb::get("/ad/banner.swf")).body, "inside");
}

// Links put in the cache folder are refused as a name with ".." is: one to a
// file or a folder outside it, and one that stays inside too (a name is
// opened without following any link, so none can be swapped in).
TEST_F(LocalHandlerTest, SymbolicLinksOutOfTheCacheFolderAreRefused) {
  vmweb::write_file(root_file("secret.txt"), "secret");
  vmweb::write_file(m_folder + "banner.swf", "inside");
  const std::filesystem::path folder(m_folder);
  std::filesystem::create_symlink(root_file("secret.txt"), folder / "leak.swf");
  std::filesystem::create_symlink(std::filesystem::path(root_file("secret.txt")).parent_path(),
                                  folder / "outside");
  std::filesystem::create_symlink("banner.swf", folder / "alias.swf");
  std::filesystem::create_directories(folder / "inner");
  vmweb::write_file(m_folder + "inner/clip.swf", "inside");
  std::filesystem::create_symlink("inner", folder / "alias");
  const struct {
    std::string head;
    int status;
  } cases[] = {
      {vmweb::get("/ad/leak.swf"), 404},
      {vmweb::get("/money/leak.swf"), 404},
      {"GET xad HTTP/1.0\r\nfile_name: outside/secret.txt\r\nfile_type: txt\r\n\r\n", 404},
      {"GET xad?file_name=outside/secret.txt&file_type=txt HTTP/1.0\r\n\r\n", 404},
      {vmweb::get("/ad/alias.swf"), 404},
      {vmweb::get("/ad/banner.swf"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto a = request(c.head);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.status == 200 ? std::string("inside") : VM::web::not_found_body());
  }
  // A name with folders (from a field, which only the handler itself still
  // takes): a link among them is refused too.
  for (const auto& [name, status] : {std::pair{"inner/clip.swf", 200}, {"alias/clip.swf", 404}}) {
    CVmWebServerLocalHandler handler(1, kSock, 1);
    ASSERT_EQ(handler.recv(std::string("GET xad HTTP/1.0\r\nfile_name: ") + name +
                           "\r\nfile_type: swf\r\n\r\n"),
              0);
    handler.prepare();
    EXPECT_EQ(handler.status(), status) << name;
  }
}

// A folder on the way from the kernel home to the cache folder is a link to
// a folder outside the home: the cache folder's own files are not served
// from there, whichever step the link takes.
TEST_F(LocalHandlerTest, AFolderOnTheWayThatIsALinkIsNotFollowed) {
  namespace fs = std::filesystem;
  const fs::path cache = fs::path(m_folder).parent_path().parent_path(); // velmorin/cache
  const struct {
    const char* name;
    fs::path link;         // made a link to the outside folder
    const char* below_it;  // the outside folder's path to the served file
  } cases[] = {
      {"cache", cache, "flashNew/banner.swf"},
      {"flashNew", cache / "flashNew", "banner.swf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path outside = root_file(std::string("outside-") + c.name);
    fs::create_directories((outside / c.below_it).parent_path());
    vmweb::write_file((outside / c.below_it).string(), "outside");
    fs::remove_all(cache);
    fs::create_directories(cache);
    fs::remove_all(c.link);
    fs::create_directory_symlink(outside, c.link);
    ASSERT_TRUE(fs::exists(m_folder + "banner.swf"));
    const auto a = request(vmweb::get("/ad/banner.swf"));
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, VM::web::not_found_body());
  }
  // The same folders, real ones, are served.
  fs::remove_all(cache);
  fs::create_directories(m_folder);
  vmweb::write_file(m_folder + "banner.swf", "inside");
  EXPECT_EQ(request(vmweb::get("/ad/banner.swf")).body, "inside");
}

// The file is swapped for a link to a file outside the folder while its
// answer is under way, and before a second request: the answer under way
// goes on with the file it opened, the second is refused, and no byte of
// the outside file is ever sent.
TEST_F(LocalHandlerTest, AFileSwappedForALinkIsNeverFollowed) {
  const std::string inside = vmweb::pattern_bytes(200000);
  const std::string outside(inside.size(), 'S');
  vmweb::write_file(m_folder + "clip.swf", inside);
  vmweb::write_file(root_file("secret.bin"), outside);
  const auto swap_for_link = [&] {
    std::filesystem::create_symlink(root_file("secret.bin"), m_folder + "link.tmp");
    std::filesystem::rename(m_folder + "link.tmp", m_folder + "clip.swf");
  };
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, vmweb::get("/ad/clip.swf"));
  std::string bytes = pass(); // the check, the header and the first piece
  swap_for_link();
  bytes += passes(6);
  auto answers = vmweb::parse_answers(bytes);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_TRUE(answers[0].body == inside) << "bytes from outside the folder were sent";
  m_servers.remove_connection(kSock);

  const auto again = request(vmweb::get("/ad/clip.swf"));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, VM::web::not_found_body());
}

} // namespace web_server_local_handler_test
