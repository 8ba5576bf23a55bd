// Byte 0 picks the road:
//   0 the rest is a response head, one line per "\n", read by the response
//     parser as libcurl hands it lines (status line first)
//   1 the rest is what an HTTP server sends back to a GET of a playlist; the
//     transfer runs on the shared performer into a data receiver, then the
//     playlist and segment checkers judge it, and the body's segment names
//     are read. Every connection is a socketpair from the client's socket
//     opener whose other end holds the answer, written before the request
//     (no listener, server thread or loopback TCP)
//   2 the rest is a playlist text: segment names, each judged safe or not
// A name judged safe never leaves the folder; a body read is never longer
// than what was sent; every connection is answered the same, so a redirect
// to the server itself must end by the client's own limit.

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/Utility/DLActorValidCheckerM3U8.h"
#include "app/Utility/DLActorValidCheckerTS.h"
#include "app/Utility/DLM3U8MovieActor.h"
#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/VmpHttpResponse.h"

namespace {

void check_names(const std::string& text) {
  for (const std::string& name : DLM3U8MovieActor::segmentNamesOf(text)) {
    if (DLM3U8MovieActor::isSafeSegmentName(name) &&
        (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos || name.empty()))
      std::abort();
  }
}

// The server side: each connection the client opens is one end of a
// socketpair whose other end already holds the current answer and the end
// of the stream. The server's ends stay open (unread: a request fits the
// socket's buffer) until the run ends, so the client never meets a reset.
// Only the fuzzing thread opens connections (the transfer runs on it).
//
// libcurl (up to 7.88 at least) still calls connect() on a socket its opener
// made: the address is pointed at a Unix listener whose backlog is full, so
// that connect() answers EAGAIN ("in progress") and libcurl then finds the
// socket writable and connected, as a loopback connect would end.
class Answers {
public:
  Answers() {
    m_address.sun_family = AF_UNIX;
    // An abstract name (leading NUL), unique to this process.
    const std::string name = "vmfz" + std::to_string(::getpid());
    std::memcpy(m_address.sun_path + 1, name.data(), name.size());
    m_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || filler < 0 || m_length > sizeof(sockaddr) ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&m_address), m_length) != 0 || ::listen(listener, 0) != 0 ||
        ::connect(filler, reinterpret_cast<sockaddr*>(&m_address), m_length) != 0)
      std::abort();
  }

  std::string answer;

  int open(curl_sockaddr& address) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const int room = 1 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    size_t at = 0;
    while (at < answer.size()) {
      const ssize_t n = ::send(ends[1], answer.data() + at, answer.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) std::abort(); // an answer of at most 64 KiB always fits
      at += static_cast<size_t>(n);
    }
    ::shutdown(ends[1], SHUT_WR);
    m_server_ends.push_back(ends[1]);
    address.family = AF_UNIX;
    address.addrlen = m_length;
    std::memcpy(&address.addr, &m_address, m_length);
    return ends[0];
  }
  void close_all() {
    for (int fd : m_server_ends) ::close(fd);
    m_server_ends.clear();
  }

private:
  sockaddr_un m_address{};
  socklen_t m_length = 0;
  std::vector<int> m_server_ends;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
  case 0: {
    VmpHttpResponse response;
    bool first = true;
    size_t at = 0;
    while (at <= rest.size()) {
      size_t end = rest.find('\n', at);
      if (end == std::string::npos) end = rest.size();
      const std::string_view line(rest.data() + at, end - at);
      if (first) response.parseStatusLine(line);
      else response.parseHeaderLine(line);
      first = false;
      at = end + 1;
    }
    response.followedUrl();
    response.copy();
    break;
  }
  case 1: {
    static auto* answers = [] { // lives as long as the process
      auto* a = new Answers();
      VmpHttpRequestPerformer::setSocketOpener([a](curl_sockaddr& address) { return a->open(address); });
      return a;
    }();
    answers->answer = rest;
    auto request = VmpHttpRequest::initWithStringUrl("http://127.0.0.1:8080/hls/playlist.m3u8");
    auto receiver = std::make_shared<VmpDataReceiver>();
    request->setReceiver(receiver);
    request->startSynchronous();
    if (receiver->totalBytesRead() > static_cast<int64_t>(rest.size())) std::abort();
    DLActorValidCheckerM3U8 playlist;
    DLActorValidCheckerTS segment;
    playlist.checkHeaderValid(*request, request->response().headers());
    playlist.checkFinishValid(*request);
    segment.checkHeaderValid(*request, request->response().headers());
    segment.checkFinishValid(*request);
    if (receiver->data()) check_names(*receiver->data());
    answers->close_all();
    break;
  }
  default:
    check_names(rest);
    break;
  }
  return 0;
}
