// Feeds arbitrary client bytes to the web server's request path, with a
// small fake task (one sub-file, one live chunk, a playlist) so the media,
// live and playlist handlers run on whatever the parsers made of the input.
// The first byte picks where the input is split into two deliveries.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/LocalIO/CVmWebServerRequestFileNameParser.h"
#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"
#include "foundation/VmClock.h"

namespace {

const char* kHash = "0123456789ABCDEF0123456789ABCDEF01234567";

// The fake keeps every report line for tests to read; here they would pile
// up run after run, and each run that left one behind cost a leak scan of the
// whole heap.
class FuzzServices : public CVmWebFakeServices {
public:
  void http_report(const std::string&) override {}
};

CVmWebFakeServices& fake() {
  static CVmWebFakeServices* services = [] {
    auto* s = new FuzzServices();
    const std::string path =
        (std::filesystem::temp_directory_path() / "fuzz_webserver_media.bin").string();
    std::ofstream(path, std::ios::binary) << std::string(300000, 'm');
    s->add_vod_task(peer_from_hex(kHash), {{L"m.mp4", path, 0}});
    s->add_live_chunk(peer_from_hex(kHash), 1, path);
    s->set_playlist(peer_from_hex(kHash), "#EXTM3U\n");
    web_server_services_install(s);
    return s;
  }();
  return *services;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake();
  static VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  static VM::ScopedClock scoped(clock);
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  {
    CVmWebServerRequestHashParser hash;
    hash.parse(input);
    CVmWebServerRequestFileNameParser name;
    name.parse(input);
    (void)VM::web::classify_request_path(VM::web::first_path_segment(input));
  }

  CVmWebServers servers;
  constexpr int32_t kSock = 3;
  servers.add_connection(kSock);
  const size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  servers.append_input(kSock, std::string_view(input).substr(0, split));
  servers.run();
  servers.append_input(kSock, std::string_view(input).substr(split));
  std::string out;
  for (int pass = 0; pass < 12; ++pass) {
    servers.run();
    out.clear();
    servers.peek_output(kSock, out, SIZE_MAX);
    servers.consume_output(kSock, out.size());
    clock.advance(50);
  }
  servers.remove_connection(kSock);
  return 0;
}
