// Peer-tracker replies. The first byte picks the road:
//   bit 0 clear: the rest is a received TCP stream, cut into reads of
//     (byte 0 >> 1) + 1 bytes and cut into messages as the TCP handler does;
//     every message taken lies inside what arrived.
//   bit 0 set: the rest is records <type hi> <type lo> <length> <fields>,
//     each made into a scrambled reply as the server sends it (so mutations
//     reach the conversation behind the header); bit 1 leaves them as they
//     stand.
// Every decoded reply goes to a logged-in conversation with one server,
// which must never hold more reports or removes than it was given.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/session/tracker_header.h"
#include "kernel/tracker/CVmPeerTrackerHandler.h"
#include "kernel/tracker/CVmPeerTrackerWorker.h"
#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"
#include "kernel/tracker/ptv_message.h"

namespace {

using namespace ptv;

struct Notifier : i_ptvisitor_notifier {
  void on_login(const sockaddr_in&, const login_reply&, int) override {}
  void on_result(const sockaddr_in&, const VM::peer&, int) override {}
  void on_redirect(const server_info&, const sockaddr_in&) override {}
  void on_relogin(const server_info&, uint32_t) override {}
};

struct Querier : i_ptvisitor_querier {
  void query_tasks(std::vector<task_info>& out) override {
    out.resize(3);
    for (size_t i = 0; i < out.size(); ++i) {
      uint8_t hash[20];
      std::fill(hash, hash + 20, static_cast<uint8_t>('a' + i));
      out[i].hash = VM::peer(hash, 20);
    }
  }
};

// A UDP socket that stands where the server is; what it receives is dropped.
uint16_t server_port() {
  static const uint16_t port = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return ntohs(a.sin_port);
  }();
  return port;
}

std::string reply(int type, const uint8_t* fields, size_t n, bool scramble) {
  std::string m(16, '\0');
  m.append(reinterpret_cast<const char*>(fields), n);
  auto* b = reinterpret_cast<uint8_t*>(m.data());
  const uint32_t total = static_cast<uint32_t>(m.size());
  b[4] = static_cast<uint8_t>(total >> 24);
  b[5] = static_cast<uint8_t>(total >> 16);
  b[6] = static_cast<uint8_t>(total >> 8);
  b[7] = static_cast<uint8_t>(total);
  b[8] = static_cast<uint8_t>(type >> 8);
  b[9] = static_cast<uint8_t>(type);
  b[11] = 1;
  if (scramble) tracker_header_scramble(b, static_cast<int>(m.size()), 16);
  return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  static const bool once = [] {
    VM::set_clock(&clock);
    VM::settings_set("peer_tracker_host_1", "127.0.0.1");
    VM::settings_set("peer_tracker_port_1", std::to_string(server_port()));
    VM::settings_set("peer_tracker_host_2", "");
    return true;
  }();
  (void)once;

  // The stream: every message taken lies inside what arrived.
  std::vector<ptv_command_data> replies;
  if ((data[0] & 1) == 0) {
    const size_t read = static_cast<size_t>(data[0] >> 1) + 1;
    std::string buffer;
    for (size_t at = 1; at < size; at += read) {
      buffer.append(reinterpret_cast<const char*>(data) + at, std::min(read, size - at));
      for (;;) {
        ptv_command_data out;
        const int used = decode_ptv_message(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(), out);
        if (used > static_cast<int>(buffer.size())) std::abort();
        if (used < 0) buffer.clear();
        if (used <= 0) break;
        if (out.body.size() + 36 > static_cast<size_t>(used) && !out.body.empty()) std::abort();
        buffer.erase(0, static_cast<size_t>(used));
        replies.push_back(std::move(out));
      }
    }
  } else {
    size_t at = 1;
    while (at + 3 <= size) {
      const int type = (data[at] << 8) | data[at + 1];
      const size_t n = std::min<size_t>(data[at + 2], size - at - 3);
      const std::string m = reply(type, data + at + 3, n, (data[0] & 2) == 0);
      at += 3 + n;
      ptv_command_data out;
      if (decode_ptv_message(reinterpret_cast<const uint8_t*>(m.data()), m.size(), out) > 0)
        replies.push_back(std::move(out));
    }
  }

  Notifier notifier;
  Querier querier;
  local_client_info info;
  CVmPeerTrackerWorker worker(CVmPeerTrackerWorker::Threading::kManual);
  worker.login(&notifier, &querier, info);
  clock.advance(CVmPeerTrackerWorker::kPassMs);
  worker.run_pass();
  for (ptv_command_data& r : replies) {
    auto& servers = worker.imp()->servers();
    if (servers.empty()) break;
    CVmPeerTrackerHandler& handler = *servers.begin()->second.handler;
    handler.queue_reply(std::move(r));
    clock.advance(CVmPeerTrackerWorker::kPassMs);
    worker.run_pass();
    for (auto& [key, server] : worker.imp()->servers()) {
      if (server.handler->report_list().size() > 3 || server.handler->remove_list().size() > 3) std::abort();
    }
  }
  worker.logout();
  return 0;
}
