// Byte 0 picks the road:
//   0 the rest is a response head, one line per "\n", read by the response
//     parser as libcurl hands it lines (status line first)
//   1 the rest is what an HTTP server sends back on loopback to a GET of a
//     playlist; the transfer runs on the shared performer into a data
//     receiver, then the playlist and segment checkers judge it, and the
//     body's segment names are read
//   2 the rest is a playlist text: segment names, each judged safe or not
// A name judged safe never leaves the folder; a body read is never longer
// than what was sent. The first two connections of an input get its answer,
// so a redirect to the server itself is followed to the answer again; later
// ones get a 404 without a body. (Answering every connection the same made
// each redirect loop 20 transfers, a fifth of all transfers; the redirect
// cap has its unit tests.)
//
// The answer is served by a loopback server thread, not through the HTTP
// client's socket opener: with libcurl 7.88 a socketpair handed out by the
// opener waits for libcurl's happy-eyeballs timer before its first use
// (libcurl still calls connect() on it and does not poll it for
// writability), and ran 471 inputs a second where this runs 949 (60 s side
// by side, same seed).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/Utility/DLActorValidCheckerM3U8.h"
#include "app/Utility/DLActorValidCheckerTS.h"
#include "app/Utility/DLM3U8MovieActor.h"
#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpResponse.h"
#include "support/FuzzLoopback.h"

namespace {

void check_names(const std::string& text) {
  for (const std::string& name : DLM3U8MovieActor::segmentNamesOf(text)) {
    if (DLM3U8MovieActor::isSafeSegmentName(name) &&
        (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos || name.empty()))
      std::abort();
  }
}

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
    static auto* server = new fuzz::AnswerServer(); // lives as long as the process
    server->set_answer(rest, 2, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    auto request =
        VmpHttpRequest::initWithStringUrl("http://127.0.0.1:" + std::to_string(server->port()) + "/hls/playlist.m3u8");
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
    break;
  }
  default:
    check_names(rest);
    break;
  }
  return 0;
}
