/*
 * Checks how a playable address is chosen for a task record and how the local folder server
 * answers, using real temporary folders and real loopback connections. TempFolder supplies the
 * files, get() makes one HTTP request and returns it as a Reply, and one test writes raw bytes to
 * a socket instead. Expected addresses are built at run time from the machine's own address and
 * the port the server reports, so no test depends on a fixed server port.
 */
#include "app/UI/Player/VmpPlayUtility.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpPlayerHttpServer.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// A directory that lives as long as the object. Process id plus counter make the name, so test
// processes running side by side and several folders in one test stay apart.
class TempFolder {
public:
  TempFolder() : m_path(fs::temp_directory_path() / ("vmp_play_" + std::to_string(::getpid()) + "_" + std::to_string(s_next++))) {
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left behind.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  void write(const std::string& name, const std::string& bytes) const {
    // Creates the parent first, so a nested name such as "sub/inner.ts" works without a separate
    // step.
    fs::create_directories((m_path / name).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read as
    // soon as write() returns.
    std::ofstream(m_path / name, std::ios::binary) << bytes;
  }

private:
  static inline int s_next = 0;
  fs::path m_path;
};

// What the tests look at in an answer; range holds the Content-Range header and is empty when the
// server sent none.
struct Reply {
  int status = 0;
  std::string type;
  std::string body;
  std::string range;
};

// Sends one GET to the loopback address. The target goes out as written, so dot segments and
// percent escapes reach the server unchanged. When nothing listens on the port it throws a Poco
// exception, which the restart check relies on.
Reply get(int port, const std::string& target, const std::string& range = {}) {
  Poco::Net::HTTPClientSession session("127.0.0.1", Poco::UInt16(port));
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
  if (!range.empty()) request.set("Range", range);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& in = session.receiveResponse(response);
  Reply reply;
  reply.status = response.getStatus();
  reply.type = response.getContentType();
  reply.range = response.get("Content-Range", "");
  // The stream belongs to the session, so the body has to be copied before the session goes out of
  // scope.
  Poco::StreamCopier::copyToString(in, reply.body);
  return reply;
}

TEST(VmpPlayUtility, AddressOfEachKindOfPlay) {
  // Asked from the utility itself, so the expected addresses match on whichever machine runs the
  // test.
  const std::string host = VmpPlayUtility::getLocalIpAddress();
  TempFolder withMp4;
  // The segment beside the MP4 shows that other files in the folder do not disturb the search.
  withMp4.write("seg0.ts", "ts");
  withMp4.write("my movie.mp4", "mp4");
  TempFolder hlsCopy;
  hlsCopy.write("playlist.m3u8", "#EXTM3U\n");
  TempFolder empty;
  VmpPlayerHttpServer server;

  struct Case {
    const char* name;
    int32_t taskState;
    int32_t downloadState;
    std::string folder;
    std::string expected; // "HLS" for the local server's address
  };
  // The fallback address: four of the six cases below must end here because a finished local copy
  // is lacking in some way.
  const std::string kernel = "http://" + host + ":8808/movie/" + kHash + ".mp4?movie_index=0&run=false";
  const std::vector<Case> cases = {
      {"downloaded with an MP4 file", kTaskStateAdded, kDownloadStateFinished, withMp4.path().string(),
       VmpPlayUtility::fileURLWithPath((withMp4.path() / "my movie.mp4").string())},
      {"downloaded HLS copy", kTaskStateLocalHls, kDownloadStateFinished, hlsCopy.path().string(), "HLS"},
      {"HLS copy whose folder is gone", kTaskStateLocalHls, kDownloadStateFinished, "/nonexistent/vmp", kernel},
      {"downloaded, no MP4, not HLS", kTaskStateAdded, kDownloadStateFinished, empty.path().string(), kernel},
      {"MP4 in the folder but not finished", kTaskStateAdded, kDownloadStateDownloading, withMp4.path().string(),
       kernel},
      {"streamed", kTaskStateNotAdded, kDownloadStateNew, "", kernel},
  };
  // All cases share one server; only the HLS case looks at it, and fetching the playlist proves
  // that the returned address really serves that folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmpTaskEntity record;
    record.hashId = kHash;
    record.taskState = c.taskState;
    record.downloadState = c.downloadState;
    record.localDirName = c.folder;
    const std::string url = VmpPlayUtility::mediaPlayContentUrl(record, 8808, server);
    if (c.expected == "HLS") {
      // Asserted rather than expected, because the port used in the next lines means nothing when
      // the server is not running.
      ASSERT_TRUE(server.isRunning());
      EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(server.port()) + "/playlist.m3u8");
      EXPECT_EQ(get(server.port(), "/playlist.m3u8").body, "#EXTM3U\n");
    } else {
      EXPECT_EQ(url, c.expected);
    }
  }

  // The other two kinds of address carry the hash without an ".mp4" ending; the file name travels
  // in the query.
  VmpTaskEntity record;
  record.hashId = kHash;
  record.fileName = "clip.mp4";
  EXPECT_EQ(VmpPlayUtility::videoPlayContentUrl(record, 8809), "http://" + host + ":8809/movie/" + kHash + "?file_name=clip.mp4");
  EXPECT_EQ(VmpPlayUtility::livePlayContentUrl(record, 8809), "http://" + host + ":8809/livestream/" + kHash + "?codec=ts");
  // Without the kernel's port there is no address.
  EXPECT_EQ(VmpPlayUtility::mediaPlayContentUrl(record, 0, server), "");
  EXPECT_EQ(VmpPlayUtility::livePlayContentUrl(record, -1), "");
}

TEST(VmpPlayUtility, FileUrlsAndTheLoopbackRetry) {
  // Slashes stay, a space becomes %20, a literal percent sign becomes %25, and é is escaped as its
  // two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(VmpPlayUtility::fileURLWithPath("/a b/c%d/é.mp4"), "file:///a%20b/c%25d/%C3%A9.mp4");
  struct Case {
    std::string url;
    std::string retry;
  };
  // Only the host is swapped: port, path and query survive. An empty result means there is nothing
  // to retry, either because the host is already loopback or because the text is not an http
  // address.
  const std::vector<Case> cases = {
      {"http://192.168.1.7:8808/movie/x.mp4?run=false", "http://127.0.0.1:8808/movie/x.mp4?run=false"},
      {"http://10.0.0.2/live", "http://127.0.0.1/live"},
      {"http://10.0.0.2", "http://127.0.0.1"},
      {"http://127.0.0.1:8808/movie/x.mp4", ""},
      {"file:///var/media/x.mp4", ""},
      {"not an address", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VmpPlayUtility::loopbackRetryUrl(c.url), c.retry) << c.url;
}

TEST(VmpPlayUtility, FindsTheFirstMp4EntryOnly) {
  TempFolder folder;
  EXPECT_EQ(VmpPlayUtility::findMP4FilePath(folder.path().string()), "");
  // Neither name counts: the first ends in ".part" and the second differs in case, so the match is
  // on the exact ending ".mp4".
  folder.write("a.mp4.part", "x");
  folder.write("b.MP4", "x");
  EXPECT_EQ(VmpPlayUtility::findMP4FilePath(folder.path().string()), "");
  folder.write("c.mp4", "x");
  EXPECT_EQ(VmpPlayUtility::findMP4FilePath(folder.path().string()), (folder.path() / "c.mp4").string());
  EXPECT_EQ(VmpPlayUtility::findMP4FilePath(""), "");
  EXPECT_EQ(VmpPlayUtility::findMP4FilePath("/nonexistent/folder"), "");
}

TEST(VmpPlayerHttpServer, ServesOneFolderWithTypesAndRangesAndNothingOutsideIt) {
  TempFolder first;
  first.write("playlist.m3u8", "#EXTM3U\nseg 0.ts\n");
  // Ten bytes whose values equal their offsets, so a range result can be read off directly; the
  // space in the name exercises percent decoding.
  first.write("seg 0.ts", "0123456789");
  first.write("sub/inner.ts", "inner");
  TempFolder outside;
  outside.write("secret.txt", "secret");
  VmpPlayerHttpServer server;
  const std::string url = server.startHttpServer(first.path().string());
  ASSERT_FALSE(url.empty());
  const int port = server.port();
  // Published on the local network as an HTTP service on its port.
  using Service = platform::foundation::NetService;
  // Counts matching announcements instead of asking whether one exists, so a duplicate would be
  // noticed too.
  const auto published = [](int p) {
    const auto all = Service::published();
    return std::count(all.begin(), all.end(), Service::Record{"", "_http._tcp.", "", static_cast<uint16_t>(p)});
  };
  EXPECT_EQ(published(port), 1);

  const Reply playlist = get(port, "/playlist.m3u8");
  EXPECT_EQ(playlist.status, 200);
  EXPECT_EQ(playlist.type, "application/x-mpegURL");
  // Both ends of a range are inclusive: 2-4 covers three bytes.
  const Reply segment = get(port, "/seg%200.ts", "bytes=2-4");
  EXPECT_EQ(segment.status, 206);
  EXPECT_EQ(segment.type, "video/MP2T");
  EXPECT_EQ(segment.body, "234");
  EXPECT_EQ(segment.range, "bytes 2-4/10");
  // A suffix range counts from the end: the last 3 of 10 bytes start at offset 7.
  EXPECT_EQ(get(port, "/seg%200.ts", "bytes=-3").body, "789");
  // Offset 10 is one past the last byte, so nothing can be sent.
  EXPECT_EQ(get(port, "/seg%200.ts", "bytes=10-").status, 416);
  EXPECT_EQ(get(port, "/sub/inner.ts").body, "inner");

  // This path leads to a file that does exist, so its 404 comes from the containment check and not
  // from a missing file. The encoded dots below must be caught after decoding, and "/sub" fails
  // because it is a directory.
  const std::string escape = "/" + fs::relative(outside.path() / "secret.txt", first.path()).string();
  for (const std::string& target : {escape, std::string("/../secret.txt"), std::string("/%2e%2e/secret.txt"),
                                    std::string("/sub"), std::string("/missing.ts")}) {
    EXPECT_EQ(get(port, target).status, 404) << target;
  }

  // The next start stops the first service and serves the new folder.
  TempFolder second;
  second.write("playlist.m3u8", "second");
  ASSERT_FALSE(server.startHttpServer(second.path().string()).empty());
  EXPECT_EQ(get(server.port(), "/playlist.m3u8").body, "second");
  // The system may hand out the same port again, so the old one can be expected dead only when the
  // numbers differ.
  if (server.port() != port) {
    EXPECT_THROW(get(port, "/playlist.m3u8"), Poco::Exception);
  }
  const int secondPort = server.port();
  EXPECT_EQ(published(secondPort), 1);
  if (secondPort != port) EXPECT_EQ(published(port), 0);
  server.stopHttpServer();
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(published(secondPort), 0);
  EXPECT_EQ(server.startHttpServer(""), "");
  EXPECT_EQ(server.startHttpServer("/nonexistent/folder"), "");
}

// The answer's status line carries the request's version, so a request in
// any other version than 1.0 or 1.1 is answered 505 in HTTP/1.1 (found by
// fuzzing: "GET /x /0.t@" was answered "/0.t@ 404 Not Found").
TEST(VmpPlayerHttpServer, StatusLineIsHttpWhateverVersionTheRequestNames) {
  TempFolder folder;
  folder.write("playlist.m3u8", "#EXTM3U\n");
  VmpPlayerHttpServer server;
  ASSERT_FALSE(server.startHttpServer(folder.path().string()).empty());
  struct Case {
    std::string request;
    std::string statusLine;
  };
  const std::vector<Case> cases = {
      {"GET /playlist.m3u8 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /playlist.m3u8 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /playlist.m3u8 HTTP/9.9\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"HEAD /0AD /0.t@ HTTP/1.1\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"GET /playlist.m3u8 garbage\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A raw socket is used because the malformed request lines must go out byte for byte.
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", Poco::UInt16(server.port())));
    socket.sendBytes(c.request.data(), static_cast<int>(c.request.size()));
    // A server that never answers makes the read throw after five seconds instead of hanging the
    // test.
    socket.setReceiveTimeout(Poco::Timespan(5, 0));
    std::string answer;
    char buffer[1024];
    // The answer may arrive in pieces, so reading goes on until the first line is complete or the
    // peer closes.
    for (int n; answer.find("\r\n") == std::string::npos && (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<size_t>(n));
    // Without a line end, find() gives npos and the whole answer is compared, so the failure
    // message shows what came back.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
  }
}

TEST(VmpPlayerHttpServer, ProbedPortIsFreeAndBindable) {
  const int port = VmpPlayerHttpServer::getHttpServerPort();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 65536);
  // The probe socket is closed again, so the port can be taken at once.
  EXPECT_NO_THROW(Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", Poco::UInt16(port))));
}

} // namespace
