// The player web server end to end on loopback: the fixed answers, media
// with ranges, live chunks and playlists, and pipelined requests, checked by
// curl, dd, cmp and ffprobe against media that ffmpeg makes at test time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"
#include "foundation/VmSettings.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUniqueFd.h"
#include "tests/integration/webserver/WebServerLoop.h"
#include "testbed/support/VmRunCommand.h"

namespace {

// Starts a real server on a loopback port for each test and compares its answers, byte for byte
// where it matters, with generated media or the canned responses. The media is made once for the
// suite and shared; the fake services, which map hashes to those files, and the server loop are
// new for each test. Services must be installed before the loop starts and removed after it stops,
// because its thread begins serving at once. Most checks go through command-line clients, while
// closing, pipelining and oversized heads use raw sockets. The last test works on the process-wide
// server singleton instead.
const std::string kMovieHash = "C0FFEE0000000000000000000000000000000001";
const std::string kLiveHash = "11FE000000000000000000000000000000000002";

VM::CommandResult sh(const std::string& command) { return VM::run_shell(command); }

// The fetched answer and the expected one are built at different moments, so their dates may
// differ. The value is replaced and the field kept, so an answer lacking its Date line still
// compares unequal.
std::string without_date(const std::string& text) {
  return std::regex_replace(text, std::regex("Date: [^\r]*\r\n"), "Date: -\r\n");
}

// Gives 0 when the file can't be read, the same as for an empty file.
uint64_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The caller owns the socket. A failed connect is recorded with EXPECT because ASSERT can't be
// used in a function that returns a value; the descriptor is returned even then.
VM::UniqueFd connect_to(uint16_t port) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Reads from fd until `count` whole answers arrived (or 10 s without data).
std::vector<vmweb::Answer> read_answers(int fd, size_t count) {
  std::string bytes;
  std::vector<vmweb::Answer> answers;
  while (answers.size() < count) {
    pollfd p{fd, POLLIN, 0};
    // The wait of up to 60000 ms starts anew for each batch of data, so it limits silence and not
    // the total time.
    if (::poll(&p, 1, 60000) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // parse_answers takes whole answers off the front of bytes; an incomplete one stays there
    // until a later recv completes it.
    for (auto& a : vmweb::parse_answers(bytes))
      answers.push_back(std::move(a));
  }
  // May hold fewer answers than asked for after a time-out or close, or more if the last batch
  // brought extra ones, so callers check the size before indexing.
  return answers;
}

// Shared media with a private server per test. When the tools are missing or ffmpeg fails,
// s_media_ok stays false and each test skips itself in SetUp.
class WebServerEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (sh("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v curl "
           ">/dev/null")
            .exit_code != 0)
      return;
    s_dir = new VM::test::TempDir();
    const std::string& d = s_dir->path();
    // The movie has 20 frames in 2 s. For the chunks, -g 10 at 10 frames a second puts a key frame
    // on each second, where the segmenter can cut, so 3 s become chunk0.ts to chunk2.ts. The &&
    // makes a failure of either command count.
    s_media_ok =
        sh("ffmpeg -v error -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -c:v mpeg4 "
           "-y " + d + "/movie.mp4 && ffmpeg -v error -f lavfi -i "
           "testsrc=duration=3:size=160x120:rate=10 -c:v mpeg2video -g 10 -f segment "
           "-segment_time 1 -segment_format mpegts -y " + d + "/chunk%d.ts")
            .exit_code == 0;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    if (!s_media_ok) GTEST_SKIP() << "ffmpeg, ffprobe or curl missing";
    m_movie = s_dir->file("movie.mp4");
    m_fake.add_vod_task(peer_from_hex(kMovieHash), {{L"movie.mp4", m_movie, 0}});
    // Installed before the loop exists, since its thread may ask for services from the first pass
    // on.
    web_server_services_install(&m_fake);
    m_loop = std::make_unique<vmweb::WebServerLoop>(vmweb::free_port());
    ASSERT_NE(m_loop->port(), 0);
    // Takes the port from the loop, not from free_port(): the server treats that number as a base
    // and may bind a later one.
    m_base = "http://127.0.0.1:" + std::to_string(m_loop->port());
  }
  void TearDown() override {
    // Joins the server thread before the services are withdrawn; m_fake must outlive the last
    // pass. After a skipped SetUp m_loop is null and the reset does nothing.
    m_loop.reset();
    web_server_services_install(nullptr);
  }

  // The port in the name helps keep the outputs of different tests apart in the shared directory:
  // "body" on port 40001 becomes body40001. Needs a running m_loop.
  std::string out_file(const std::string& name) const {
    return s_dir->file(name + std::to_string(m_loop->port()));
  }

  static VM::test::TempDir* s_dir;
  static bool s_media_ok;
  CVmWebFakeServices m_fake;
  std::unique_ptr<vmweb::WebServerLoop> m_loop;
  std::string m_base;
  std::string m_movie;
};

VM::test::TempDir* WebServerEndToEnd::s_dir = nullptr;
bool WebServerEndToEnd::s_media_ok = false;

TEST_F(WebServerEndToEnd, FixedAnswersOverCurl) {
  // With -D - curl writes the header to standard output ahead of the body, so policy.out is the
  // complete answer as sent.
  const VM::CommandResult policy = sh("curl -sD - " + m_base + "/crossdomain.xml");
  ASSERT_EQ(policy.exit_code, 0);
  EXPECT_EQ(without_date(policy.out), without_date(VM::web::crossdomain_response()));
  const VM::CommandResult script = sh("curl -sD - " + m_base + "/test.js");
  EXPECT_NE(script.out.find("Content-Length: 33\r\n"), std::string::npos) << script.out;
  EXPECT_EQ(script.out.substr(script.out.size() - 33), "T.observer.send('client.server');");
  const VM::CommandResult missing = sh("curl -sD - " + m_base + "/nothing/here");
  EXPECT_EQ(without_date(missing.out), without_date(VM::web::not_found_response()));
}

// What the server sends on fd until it closes the connection; nothing more
// once 20 s pass without a byte (the server failed to close).
std::pair<std::string, bool> read_to_close(int fd) {
  std::string bytes;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return {bytes, false};
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close; an error such as a reset also counts as the end of the connection.
    if (n <= 0) return {bytes, true};
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// An answer that says "Connection: close" closes its connection once sent:
// a client that reads to the close (as HTTP/1.0 clients do) gets its answer
// and the end, many of them at once too. A "Keep-Alive" answer keeps it.
TEST_F(WebServerEndToEnd, AnAnswerThatSaysCloseClosesItsConnection) {
  // The first two answers close although the requests are HTTP/1.1 and ask for nothing special.
  // For /test.js it is the request that decides: HTTP/1.0 or "Connection: close" ends the
  // connection, while plain HTTP/1.1 keeps it, as the second half of the test shows.
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET /Movie/x HTTP/1.1\r\n\r\n", 404},
      {"GET /crossdomain.xml HTTP/1.1\r\n\r\n", 200},
      {"GET /test.js HTTP/1.0\r\n\r\n", 200},
      {"GET /test.js HTTP/1.1\r\nConnection: close\r\n\r\n", 200},
      {"GET /movie/" + kMovieHash + ".mp4 HTTP/1.0\r\nRange: bytes=0-99\r\n\r\n", 206},
  };
  std::vector<VM::UniqueFd> clients;
  // All 50 requests (10 rounds of 5) are sent before any answer is read, so the server has many
  // connections to finish and close at once.
  for (int round = 0; round < 10; ++round) {
    for (const auto& c : cases) {
      clients.push_back(connect_to(m_loop->port()));
      ASSERT_EQ(::send(clients.back().get(), c.request.data(), c.request.size(), 0),
                static_cast<ssize_t>(c.request.size()));
    }
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    // Clients were added case by case within each round, so the remainder finds the request:
    // client 7 is round 1, case 2.
    const auto& c = cases[i % std::size(cases)];
    SCOPED_TRACE(c.request);
    auto [bytes, closed] = read_to_close(clients[i].get());
    EXPECT_TRUE(closed) << "client " << i << " still open after its answer";
    const auto answers = vmweb::parse_answers(bytes);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    // parse_answers has removed the one answer, so anything left would be stray bytes sent behind
    // it.
    EXPECT_TRUE(bytes.empty());
  }

  VM::UniqueFd kept = connect_to(m_loop->port());
  // The second round can succeed only if the server left this same socket open after the first
  // answer.
  for (int round = 0; round < 2; ++round) {
    const std::string request = "GET /test.js HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(kept.get(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    const auto answers = read_answers(kept.get(), 1);
    ASSERT_EQ(answers.size(), 1u) << "round " << round;
    EXPECT_EQ(answers[0].fields.at("Connection"), "Keep-Alive");
    EXPECT_EQ(answers[0].body, "T.observer.send('client.server');");
  }
}

TEST_F(WebServerEndToEnd, MovieRangesMatchTheStoredFile) {
  const uint64_t size = size_of(m_movie);
  // Ensures that the range 100-999 lies wholly inside the file.
  ASSERT_GT(size, 1000u);
  const std::string url = "\"" + m_base + "/movie/" + kMovieHash + ".mp4?movie_index=0\"";
  const std::string head = out_file("head"), body = out_file("body");

  VM::CommandResult r = sh("curl -s -r 100-999 -D " + head + " -o " + body + " " + url);
  ASSERT_EQ(r.exit_code, 0);
  const std::string header = vmweb::read_file(head);
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(header.rfind("HTTP/1.0 206 Partial Content\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("Content-Range: bytes 100-999/" + std::to_string(size) + "\r\n"),
            std::string::npos)
      << header;
  // Both ends of a byte range are included, so 100-999 is 999 - 100 + 1 = 900 bytes, starting
  // after the first 100.
  EXPECT_EQ(sh("dd if=" + m_movie + " bs=1 skip=100 count=900 2>/dev/null | cmp - " + body).exit_code,
            0);

  r = sh("curl -s -o " + body + " -w '%{http_code}' " + url);
  EXPECT_EQ(r.out, "200");
  EXPECT_EQ(sh("cmp " + m_movie + " " + body).exit_code, 0);

  r = sh("curl -s -D - -o /dev/null -r " + std::to_string(size) + "- " + url);
  EXPECT_EQ(r.out.rfind("HTTP/1.0 416", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Content-Range: bytes */" + std::to_string(size) + "\r\n"),
            std::string::npos);
}

// A client that keeps its connection: HEAD, then GET, then a suffix range,
// all on one connection (Python's http.client reads the next status line
// right after a HEAD answer's header, so a body behind it breaks the GET).
TEST_F(WebServerEndToEnd, HeadThenGetOnOneConnection) {
  const std::string script = out_file("keep.py");
  vmweb::write_file(script,
                    "import http.client, sys\n"
                    "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
                    "path = '/movie/" + kMovieHash + ".mp4?movie_index=0'\n"
                    "c.request('HEAD', path)\n"
                    "r = c.getresponse()\n"
                    "head_length = r.getheader('Content-Length')\n"
                    "print('HEAD', r.status, head_length, len(r.read()))\n"
                    "c.request('GET', path)\n"
                    "r = c.getresponse()\n"
                    "body = r.read()\n"
                    "print('GET', r.status, r.getheader('Content-Length'), len(body))\n"
                    "c.request('GET', path, headers={'Range': 'bytes=-500'})\n"
                    "r = c.getresponse()\n"
                    "tail = r.read()\n"
                    "print('TAIL', r.status, r.getheader('Content-Range'), tail == body[-500:])\n");
  const std::string size = std::to_string(size_of(m_movie));
  // Standard error is merged in so that a Python traceback shows up in the failure message.
  const VM::CommandResult r = sh("python3 " + script + " " + std::to_string(m_loop->port()) + " 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // HEAD must announce the full size yet deliver 0 body bytes. The last 500 bytes of a 5000-byte
  // file would read "bytes 4500-4999/5000".
  EXPECT_EQ(r.out, "HEAD 200 " + size + " 0\nGET 200 " + size + " " + size + "\nTAIL 206 bytes " +
                       std::to_string(size_of(m_movie) - 500) + "-" + std::to_string(size_of(m_movie) - 1) +
                       "/" + size + " True\n");
}

TEST_F(WebServerEndToEnd, SuffixRangesAreTheFilesTail) {
  const uint64_t size = size_of(m_movie);
  const std::string url = "\"" + m_base + "/movie/" + kMovieHash + ".mp4?movie_index=0\"";
  const std::string head = out_file("shead"), body = out_file("sbody");
  // The smallest suffix, a middling one, and the largest that still leaves out a byte. For 5000
  // bytes they give 4999-4999, 4500-4999 and 1-4999, following size - n to size - 1.
  for (const uint64_t n : {uint64_t{1}, uint64_t{500}, size - 1}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(sh("curl -s -r -" + std::to_string(n) + " -D " + head + " -o " + body + " " + url).exit_code, 0);
    const std::string header = vmweb::read_file(head);
    EXPECT_EQ(header.rfind("HTTP/1.0 206 Partial Content\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("Content-Range: bytes " + std::to_string(size - n) + "-" + std::to_string(size - 1) +
                          "/" + std::to_string(size) + "\r\n"),
              std::string::npos)
        << header;
    EXPECT_EQ(sh("tail -c " + std::to_string(n) + " " + m_movie + " | cmp - " + body).exit_code, 0);
  }
  // More than the file: all of it, from 0, still as a range.
  ASSERT_EQ(sh("curl -s -r -" + std::to_string(size + 100) + " -D " + head + " -o " + body + " " + url).exit_code, 0);
  // A suffix longer than the file must be cut to start at 0; size - n would otherwise fall below
  // zero and wrap in unsigned arithmetic.
  EXPECT_NE(vmweb::read_file(head).find("Content-Range: bytes 0-" + std::to_string(size - 1) + "/"), std::string::npos);
  EXPECT_EQ(sh("cmp " + m_movie + " " + body).exit_code, 0);
  // A last position of 0 means none was given: "0-0" is the whole file.
  const VM::CommandResult r =
      sh("curl -s -r 0-0 -D " + head + " -o " + body + " -w '%{http_code}' " + url);
  // The status is that of a plain full answer, though the header still carries a Content-Range
  // spanning the file.
  EXPECT_EQ(r.out, "200");
  EXPECT_NE(vmweb::read_file(head).find("Content-Range: bytes 0-" + std::to_string(size - 1) + "/" +
                                        std::to_string(size) + "\r\n"),
            std::string::npos)
      << vmweb::read_file(head);
  EXPECT_EQ(sh("cmp " + m_movie + " " + body).exit_code, 0);
}

TEST_F(WebServerEndToEnd, FfprobeReadsTheMovieThroughTheServer) {
  const VM::CommandResult r = sh("ffprobe -v error -show_entries format=format_name,duration -of csv=p=0 \"" +
                   m_base + "/movie/" + kMovieHash + ".mp4?movie_index=0&run=false\"");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("mp4"), std::string::npos) << r.out;
  // The duration follows the format names after a comma; matching only "2.0" leaves the further
  // decimals open.
  EXPECT_NE(r.out.find(",2.0"), std::string::npos) << r.out;
}

TEST_F(WebServerEndToEnd, LiveChunksAndPlaylist) {
  const VM::peer live = peer_from_hex(kLiveHash);
  std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                         "#EXT-X-MEDIA-SEQUENCE:0\n";
  // The playlist holds absolute URLs with this test's port, so it has to be built here and can't
  // be shared by the suite. No request is sent until the chunks and the playlist are registered.
  for (uint32_t seq = 0; seq < 3; ++seq) {
    m_fake.add_live_chunk(live, seq, s_dir->file("chunk" + std::to_string(seq) + ".ts"));
    playlist += "#EXTINF:1.000,\n" + m_base + "/live/" + kLiveHash + "?seq=" +
                std::to_string(seq) + "\n";
  }
  m_fake.add_live_task(live, playlist);

  const std::string body = out_file("chunk");
  VM::CommandResult r = sh("curl -s -o " + body + " -w '%{http_code} %{content_type}' \"" + m_base + "/live/" +
             kLiveHash + "?seq=1\"");
  EXPECT_EQ(r.out, "200 application/octet-stream");
  EXPECT_EQ(sh("cmp " + s_dir->file("chunk1.ts") + " " + body).exit_code, 0);
  // Only sequence numbers 0 to 2 were added, so 9 stands for a chunk the services don't have.
  r = sh("curl -s -w '%{http_code}' -o /dev/null \"" + m_base + "/live/" + kLiveHash +
         "?seq=9\"");
  EXPECT_EQ(r.out, "404");

  const std::string m3u8 = m_base + "/livestream/" + kLiveHash + ".m3u8";
  r = sh("curl -s \"" + m3u8 + "?codec=ts\"");
  // The playlist must arrive exactly as it was registered, chunk URLs included.
  EXPECT_EQ(r.out, playlist);
  // The chunk URLs carry no file extension, which this FFmpeg's HLS reader
  // refuses unless told not to be picky about extensions.
  r = sh("ffprobe -v error -extension_picky 0 -show_entries format=format_name -of csv=p=0 \"" +
         m3u8 + "\" 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("hls"), std::string::npos) << r.out;
}

TEST_F(WebServerEndToEnd, PipelinedRequestsAnsweredInOrderEachIntact) {
  VM::UniqueFd fd = connect_to(m_loop->port());
  // All three requests leave in one send, with a short fixed answer between a whole movie and a
  // range of it. An answer out of order, or bytes of one mixed into another, would spoil the
  // status or body checks below.
  const std::string requests = "GET /movie/" + kMovieHash + ".mp4 HTTP/1.1\r\n\r\n" +
                               "GET /test.js HTTP/1.1\r\n\r\n" + "GET /movie/" + kMovieHash +
                               ".mp4 HTTP/1.1\r\nRange: bytes=5-9\r\n\r\n";
  ASSERT_EQ(::send(fd.get(), requests.data(), requests.size(), 0),
            static_cast<ssize_t>(requests.size()));
  const auto answers = read_answers(fd.get(), 3);
  ASSERT_EQ(answers.size(), 3u);
  const std::string movie = vmweb::read_file(m_movie);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, movie);
  EXPECT_EQ(answers[1].body, "T.observer.send('client.server');");
  EXPECT_EQ(answers[2].status, 206);
  // Bytes 5 to 9 inclusive are five bytes, hence substr(5, 5).
  EXPECT_EQ(answers[2].body, movie.substr(5, 5));
}

TEST_F(WebServerEndToEnd, OversizedHeadClosesTheConnectionWithoutAnAnswer) {
  VM::UniqueFd fd = connect_to(m_loop->port());
  // The padding field makes the head more than 20000 bytes long, though the request is otherwise
  // one that gets an answer.
  const std::string head = "GET /test.js HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n";
  ASSERT_EQ(::send(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  pollfd p{fd.get(), POLLIN, 0};
  // A close or a reset makes the socket readable too, so poll returns 1 without any data having
  // come; recv then tells the cases apart.
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  char c;
  EXPECT_LE(::recv(fd.get(), &c, 1, 0), 0); // closed by the server, nothing sent
}

// The default base port: with 8808 taken the server binds 8809. Skipped when
// another program already holds either port.
TEST(WebServerDefaultPort, TakenDefaultPortMovesToTheNext) {
  // Returns the listening socket, or an empty UniqueFd when the port can't be bound.
  auto listen_on = [](uint16_t port) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return VM::UniqueFd();
    ::listen(fd.get(), 1);
    return fd;
  };
  VM::UniqueFd taken = listen_on(8808);
  // The probe of 8809 is a temporary, closed again when the condition has been evaluated, so the
  // port is free for the server. 8808 stays held through taken until the test ends.
  if (!taken || !listen_on(8809)) GTEST_SKIP() << "8808 or 8809 is held by another program";
  // Clears settings left by earlier tests before the singleton is asked for, since the default
  // port is what counts here.
  VM::settings_reset();
  CVmWebServerIO* io = CVmWebServerIO::instance();
  EXPECT_EQ(io->port(), 8809);
  // The global value is kept in network byte order, unlike port(): 8809 is 0x2269, which a
  // little-endian machine stores as 0x6922, or 26914.
  EXPECT_EQ(global_info().web_server_port(), htons(8809));
  // The time limit is needed because no pass runs to answer: the system may complete the
  // connection, but curl would then wait.
  const VM::CommandResult r = sh("curl -s http://127.0.0.1:8809/test.js --max-time 0.2");
  (void)r; // the singleton is not run here; binding is what this test checks
  // The listener goes before the servers, the same order in which WebServerLoop takes them down.
  CVmWebServerIO::destroy_instance();
  CVmWebServers::destroy_instance();
}

} // namespace
